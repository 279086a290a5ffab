# The last step of a release: copies the Debian packages EXPECTED that CPack
# made in PACKAGES into DIST, beside the other files, and writes
# DIST/SHA256SUMS over every file of DIST (sorted by name, in the format of
# sha256sum, which `sha256sum -c SHA256SUMS` checks).
cmake_policy(VERSION 3.25)
foreach(package ${EXPECTED})
  if(NOT EXISTS ${PACKAGES}/${package})
    message(FATAL_ERROR "no ${PACKAGES}/${package}: run the package step first "
                        "(cmake --workflow --preset release)")
  endif()
  file(COPY_FILE ${PACKAGES}/${package} ${DIST}/${package} ONLY_IF_DIFFERENT)
endforeach()
file(GLOB files RELATIVE ${DIST} ${DIST}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${DIST}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${DIST}/SHA256SUMS "${sums}")
message(STATUS "${DIST}: ${files}")
