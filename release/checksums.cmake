# The last step of a release: copies the Debian packages EXPECTED that CPack
# made in PACKAGES into DIST, beside the release's other files FILES, removes
# anything else from DIST (the files of an earlier version), and writes
# DIST/SHA256SUMS over them all (sorted by name, in the format of sha256sum,
# which `sha256sum -c SHA256SUMS` checks).
cmake_policy(VERSION 3.25)
foreach(package ${EXPECTED})
  if(NOT EXISTS ${PACKAGES}/${package})
    message(FATAL_ERROR "no ${PACKAGES}/${package}: run the package step first "
                        "(cmake --workflow --preset release)")
  endif()
  file(COPY_FILE ${PACKAGES}/${package} ${DIST}/${package} ONLY_IF_DIFFERENT)
endforeach()
set(files ${FILES} ${EXPECTED})
foreach(file ${files})
  if(NOT EXISTS ${DIST}/${file})
    message(FATAL_ERROR "no ${DIST}/${file}")
  endif()
endforeach()
file(GLOB present RELATIVE ${DIST} ${DIST}/*)
foreach(file ${present})
  if(NOT file IN_LIST files AND NOT file STREQUAL "SHA256SUMS")
    file(REMOVE ${DIST}/${file})
  endif()
endforeach()
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${DIST}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${DIST}/SHA256SUMS "${sums}")
message(STATUS "${DIST}: ${files}")
