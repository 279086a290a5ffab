# The release (configure preset release, TALVORE_RELEASE): everything a
# clinic or a lab installs without building, in BUILD/dist:
#
#   talvore-VERSION.html                   the calculator page
#   talvore-VERSION-windows-x86_64.zip     the five programs as static .exe,
#                                          the page, the manual pages as text,
#                                          a table of eyes, the MATLAB folder with the Windows
#                                          library, README.txt and LICENSE.txt
#   talvore_VERSION_amd64.deb, libtalvore-dev_..., python3-talvore_...,
#   octave-talvore_...                     the Debian packages (CPack)
#   talvore-VERSION-*.whl, talvore-VERSION.tar.gz
#                                          the Python wheel and sdist
#   talvore-octave-VERSION.tar.gz          the archive for Octave's pkg install
#   talvore-VERSION-notes.md               the CHANGELOG's section of VERSION
#   SHA256SUMS
#
# The workflow preset release builds everything (the Windows programs and
# the page as builds of their own, cmake/web.cmake for the page), makes the
# Debian packages with CPack, then the target release_dist puts them beside
# the rest and writes the checksums. Every file is dated SOURCE_DATE_EPOCH
# (cmake/reproducible.cmake) and every archive is written by
# release/archive.py, so that two builds of one commit give the same bytes.
include(ExternalProject)
include(GNUInstallDirs)

if(NOT TALVORE_WEB OR NOT TALVORE_PYTHON OR NOT TALVORE_OCTAVE)
  message(FATAL_ERROR "A release needs the page, the Python package and the Octave package: "
                      "TALVORE_WEB, TALVORE_PYTHON and TALVORE_OCTAVE "
                      "(tests/stages/release.packages)")
endif()

set(version ${PROJECT_VERSION})
set(epoch ${TALVORE_SOURCE_DATE_EPOCH})
string(TIMESTAMP release_day "%Y-%m-%d" UTC)
set(dist ${CMAKE_BINARY_DIR}/dist)
set(work ${CMAKE_BINARY_DIR}/release)
set(release_source ${PROJECT_SOURCE_DIR}/release)
set(archive ${Python3_EXECUTABLE} ${release_source}/archive.py)
set(dated ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch})
file(MAKE_DIRECTORY ${dist} ${work})
# Every file dated from the epoch is made again when it changes (a later
# commit): it is a file that changes only then.
set(epoch_file ${work}/source-date-epoch)
file(CONFIGURE OUTPUT ${epoch_file} CONTENT "${epoch}\n")

# Folders and files that install rules make get the same modes whatever the
# umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- The Windows programs and library: a cross build of their own, installed
# into a folder of the build tree.
set(windows_prefix ${work}/windows-prefix)
set(windows_programs talvore talvore-dos talvores talvores-dos talvore-batch)
list(TRANSFORM windows_programs PREPEND ${windows_prefix}/bin/ OUTPUT_VARIABLE windows_files)
list(TRANSFORM windows_files APPEND .exe)
list(APPEND windows_files ${windows_prefix}/lib/libtalvore.a)
ExternalProject_Add(talvore_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CONFIGURE_COMMAND ${dated} ${CMAKE_COMMAND} -G Ninja -S <SOURCE_DIR> -B <BINARY_DIR>
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}
    -DTALVORE_BUILD_TESTS=OFF
    -DTALVORE_REPRODUCIBLE=ON
    -DTALVORE_WARNINGS_AS_ERRORS=${TALVORE_WARNINGS_AS_ERRORS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    --target talvore talvore-dos talvores talvores-dos talvore-batch talvore_library
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${windows_prefix}
                  --component programs
  COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${windows_prefix}
          --component development
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${windows_files}
  USES_TERMINAL_BUILD ON)

# --- The page.
set(page ${dist}/talvore-${version}.html)
add_custom_command(OUTPUT ${page}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/web/talvore.html ${page}
  DEPENDS talvore_web ${CMAKE_BINARY_DIR}/web/talvore.html
  COMMENT "The page: ${page}")

# --- The manual pages as text, for the zip: rendered from the dated copies
# install.cmake writes, with CR LF line ends.
set(manual_texts)
foreach(page_source talvore.1 talvores.1 talvore-batch.1 talvore-model.7)
  string(REGEX REPLACE "\\.[0-9]$" ".txt" text_name ${page_source})
  set(text ${work}/manual/${text_name})
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}/manual
    COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_BINARY_DIR}/man/${page_source} -DOUTPUT=${text}.lf
            -P ${release_source}/render_manual.cmake
    COMMAND ${archive} crlf ${text}.lf ${text}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page_source} ${release_source}/render_manual.cmake
    VERBATIM)
  list(APPEND manual_texts ${text})
endforeach()

# --- The Windows zip: talvore-VERSION-windows-x86_64/ with the programs, the
# page, the manual pages, the MATLAB folder and the Windows library it
# builds against (include/, lib/).
set(zip_name talvore-${version}-windows-x86_64)
set(zip ${dist}/${zip_name}.zip)
set(zip_root ${work}/zip/${zip_name})
configure_file(${release_source}/README-windows.txt.in ${work}/README-windows.txt @ONLY)
# The gateway as installed, its includes spelled as the installed headers'.
set(matlab_sources ${CMAKE_BINARY_DIR}/matlab/installed/gateway.cc
                   ${PROJECT_SOURCE_DIR}/matlab/build_with_mex.m)
file(GLOB matlab_help CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/matlab/+talvore/*.m)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_root}/manual ${zip_root}/matlab/+talvore
          ${zip_root}/lib ${zip_root}/examples
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/eyes.csv ${zip_root}/examples
  COMMAND ${CMAKE_COMMAND} -E copy ${windows_files} ${zip_root}
  COMMAND ${CMAKE_COMMAND} -E rm ${zip_root}/libtalvore.a
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/web/talvore.html ${zip_root}/talvore.html
  COMMAND ${CMAKE_COMMAND} -E copy ${manual_texts} ${zip_root}/manual
  COMMAND ${archive} crlf ${work}/README-windows.txt ${zip_root}/README.txt
  COMMAND ${archive} crlf ${PROJECT_SOURCE_DIR}/LICENSE ${zip_root}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${matlab_sources} ${zip_root}/matlab
  COMMAND ${CMAKE_COMMAND} -E copy ${matlab_help} ${zip_root}/matlab/+talvore
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${windows_prefix}/include ${zip_root}/include
  COMMAND ${CMAKE_COMMAND} -E copy ${windows_prefix}/lib/libtalvore.a ${zip_root}/lib
  COMMAND ${dated} ${archive} zip ${zip_root} ${zip}
  DEPENDS talvore_windows ${windows_files} talvore_web ${CMAKE_BINARY_DIR}/web/talvore.html
          ${manual_texts} ${epoch_file}
          ${work}/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE ${matlab_sources} ${matlab_help}
          ${PROJECT_SOURCE_DIR}/examples/eyes.csv ${release_source}/archive.py
  COMMENT "The Windows zip: ${zip}"
  VERBATIM)

# --- The Python sdist and wheel: python3 -m build makes the sdist from the
# tree and the wheel from the sdist (so the sdist is known to build offline),
# with Debian's setuptools and without a network. The sdist is rewritten in
# the release's order and times; the wheel is dated by bdist_wheel itself.
set(sdist ${dist}/talvore-${version}.tar.gz)
file(STRINGS ${PROJECT_SOURCE_DIR}/MANIFEST.in sdist_folders REGEX "^graft ")
list(TRANSFORM sdist_folders REPLACE "^graft (.*)$" "${PROJECT_SOURCE_DIR}/\\1/*")
file(GLOB_RECURSE sdist_files CONFIGURE_DEPENDS ${sdist_folders})
list(FILTER sdist_files EXCLUDE REGEX "/__pycache__/|\\.egg-info/")
execute_process(COMMAND ${Python3_EXECUTABLE} -c
  "import sys, sysconfig; python = f'cp{sys.version_info[0]}{sys.version_info[1]}'; \
   print(f'{python}-{python}-' + sysconfig.get_platform().replace('-', '_').replace('.', '_'))"
  OUTPUT_VARIABLE wheel_tag OUTPUT_STRIP_TRAILING_WHITESPACE)
set(wheel ${dist}/talvore-${version}-${wheel_tag}.whl)
add_custom_command(OUTPUT ${sdist} ${wheel}
  COMMAND ${dated} ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DWORK=${work}/python -DVERSION=${version} -DSDIST=${sdist} -DWHEEL=${wheel}
          -P ${release_source}/python_packages.cmake
  DEPENDS talvore_python_module ${sdist_files} ${epoch_file}
          ${release_source}/archive.py ${release_source}/python_packages.cmake
          ${PROJECT_SOURCE_DIR}/setup.py ${PROJECT_SOURCE_DIR}/pyproject.toml
          ${PROJECT_SOURCE_DIR}/MANIFEST.in
  COMMENT "The Python sdist and wheel (log: ${work}/python/build.log)"
  VERBATIM)

# --- The Octave package: an archive for pkg install (DESCRIPTION, INDEX,
# COPYING, the help texts in inst/+talvore, and in src/ the gateway and the
# library's sources with the Makefile that builds the MEX files), and that
# archive installed by pkg install into a folder of the build tree, whence
# the Debian package takes it.
get_target_property(model_sources talvore_model SOURCES)
get_target_property(text_sources talvore_general_text SOURCES)
set(octave_sources)
foreach(source ${model_sources})
  list(APPEND octave_sources model/${source})
endforeach()
foreach(source ${text_sources})
  list(APPEND octave_sources console/${source})
endforeach()
file(GLOB octave_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/model/*.h ${PROJECT_SOURCE_DIR}/console/*.h)
list(FILTER octave_headers EXCLUDE REGEX "test")
list(JOIN octave_sources " " OCTAVE_SOURCES)
string(REPLACE ";" " " OCTAVE_FUNCTIONS
       "evaluate;propagate;assess;coefficients;metrics;flags;from_zernike;zernike_rescale")
set(RELEASE_DAY ${release_day})
configure_file(${release_source}/octave/DESCRIPTION.in ${work}/octave/DESCRIPTION @ONLY)
configure_file(${release_source}/octave/Makefile.in ${work}/octave/Makefile @ONLY)

set(octave_archive ${dist}/talvore-octave-${version}.tar.gz)
set(octave_root ${work}/octave/talvore-${version})
set(octave_copies)
foreach(file ${octave_sources} ${octave_headers})
  get_filename_component(folder ${file} DIRECTORY)
  list(APPEND octave_copies COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file}
       ${octave_root}/src/${folder}/)
endforeach()
list(TRANSFORM octave_sources PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE octave_source_paths)
list(TRANSFORM octave_headers PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE octave_header_paths)
add_custom_command(OUTPUT ${octave_archive}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${octave_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${octave_root}/inst/+talvore
          ${octave_root}/src/model ${octave_root}/src/console
  COMMAND ${CMAKE_COMMAND} -E copy ${work}/octave/DESCRIPTION ${release_source}/octave/INDEX
          ${octave_root}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${octave_root}/COPYING
  COMMAND ${CMAKE_COMMAND} -E copy ${matlab_help} ${octave_root}/inst/+talvore
  COMMAND ${CMAKE_COMMAND} -E copy ${work}/octave/Makefile ${PROJECT_SOURCE_DIR}/matlab/gateway.cc
          ${octave_root}/src
  ${octave_copies}
  COMMAND ${dated} ${archive} tar ${octave_root} ${octave_archive}
  DEPENDS ${work}/octave/DESCRIPTION ${work}/octave/Makefile ${release_source}/octave/INDEX
          ${PROJECT_SOURCE_DIR}/LICENSE ${matlab_help} ${PROJECT_SOURCE_DIR}/matlab/gateway.cc
          ${octave_source_paths} ${octave_header_paths} ${release_source}/archive.py ${epoch_file}
  COMMENT "The Octave package: ${octave_archive}"
  VERBATIM)

# pkg install as Debian lays out its Octave packages: the functions under
# share/octave/packages, the MEX files under LIBDIR/octave/packages. Its
# lists and Octave's own files go into the work folder, whoever runs it.
set(octave_stage ${work}/octave-stage)
set(octave_stamp ${work}/octave-stage.stamp)
add_custom_command(OUTPUT ${octave_stamp}
  COMMAND ${dated} ${CMAKE_COMMAND} -DOCTAVE=${TALVORE_OCTAVE_EXECUTABLE}
          -DARCHIVE=${octave_archive} -DSTAGE=${octave_stage} -DWORK=${work}/octave-install
          -P ${release_source}/octave_install.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${octave_stamp}
  DEPENDS ${octave_archive} ${release_source}/octave_install.cmake
  COMMENT "pkg install of the Octave package for its Debian package"
  VERBATIM)
install(DIRECTORY ${octave_stage}/share/ DESTINATION ${CMAKE_INSTALL_DATADIR}/octave/packages
        COMPONENT octave)
install(DIRECTORY ${octave_stage}/arch/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/octave/packages
        COMPONENT octave)

# --- The release notes.
set(notes ${dist}/talvore-${version}-notes.md)
add_custom_command(OUTPUT ${notes}
  COMMAND ${archive} notes ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${version} ${notes}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${release_source}/archive.py
  VERBATIM)

add_custom_target(release_files ALL
  DEPENDS ${page} ${zip} ${sdist} ${wheel} ${octave_archive} ${octave_stamp} ${notes})
set(release_file_names)
foreach(file ${page} ${zip} ${sdist} ${wheel} ${octave_archive} ${notes})
  get_filename_component(name ${file} NAME)
  list(APPEND release_file_names ${name})
endforeach()

# --- The Debian packages.
include(${release_source}/debian.cmake)

# After CPack: the packages beside the rest, and the checksums of them all.
add_custom_target(release_dist
  COMMAND ${CMAKE_COMMAND} -DPACKAGES=${CMAKE_BINARY_DIR}/cpack -DDIST=${dist}
          "-DEXPECTED=${release_debian_files}" "-DFILES=${release_file_names}"
          -P ${release_source}/checksums.cmake
  COMMENT "The Debian packages into ${dist}, and ${dist}/SHA256SUMS"
  VERBATIM)
