# The Debian packages of the release, made by CPack from the install rules'
# components, split as Debian splits such projects:
#
#   talvore          the programs, their manual pages and the page
#                    (component programs)
#   libtalvore-dev   the static library, its headers, CMake package and
#                    pkg-config file (development)
#   python3-talvore  the module for Debian's python3 (python)
#   octave-talvore   the Octave package, for pkg load talvore (octave)
#
# The MATLAB sources (component matlab) stay out: the zip carries them, and
# their MEX files would be machine code under /usr/share.
#
# dpkg-shlibdeps finds what the binaries link; the rest is stated here. Each
# package has its copyright and changelog in /usr/share/doc/NAME, its manual
# pages compressed and its binaries stripped (release/debian_stage.cmake,
# run on CPack's staging folder). CPack dates every member SOURCE_DATE_EPOCH
# and xz writes no time of its own.
set(debian_source ${release_source}/debian)
set(debian_work ${work}/debian)
set(maintainer "The TALVORE developers <talvore@example.org>")

# One Debian package name for each component.
set(debian_components programs development python octave)
set(debian_names talvore libtalvore-dev python3-talvore octave-talvore)

# The copyright file in Debian's machine-readable format, from LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(GET license_lines 2 copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${copyright_line}")
list(SUBLIST license_lines 4 -1 license_text)
set(license_body "")
foreach(line IN LISTS license_text)
  if(line STREQUAL "")
    string(APPEND license_body " .\n")
  else()
    string(APPEND license_body " ${line}\n")
  endif()
endforeach()
file(WRITE ${debian_work}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: talvore

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${license_body}")

# The changelog: one entry, this release, dated SOURCE_DATE_EPOCH.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${debian_work}/changelog
"talvore (${version}) stable; urgency=medium

  * Release ${version}: talvore-${version}-notes.md, or the CHANGELOG.md of
    the sources, tells what it changed.

 -- ${maintainer}  ${changelog_date}
")
set(changelog_gz ${debian_work}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${dated} ${archive} gzip ${debian_work}/changelog ${changelog_gz}
  DEPENDS ${debian_work}/changelog ${release_source}/archive.py ${epoch_file}
  VERBATIM)
add_custom_target(release_debian_changelog ALL DEPENDS ${changelog_gz})
foreach(component name IN ZIP_LISTS debian_components debian_names)
  install(FILES ${debian_work}/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
endforeach()

# The Octave package is known to Octave through its list of installed
# packages, which pkg rebuild writes from what lies in the package folders.
foreach(script postinst postrm)
  configure_file(${debian_source}/octave.${script} ${debian_work}/octave/${script} @ONLY)
endforeach()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE debian_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${TALVORE_MKOCTFILE} -p API_VERSION OUTPUT_VARIABLE octave_api
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^api-v" "" octave_api "${octave_api}")
# The module is built for one Python: python3 of that minor version.
execute_process(COMMAND ${Python3_EXECUTABLE} -c
                "import sys; major, minor = sys.version_info[:2]; \
                 print(f'{major}.{minor} {major}.{minor + 1}')"
                OUTPUT_VARIABLE python_versions OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(python_versions)
list(GET python_versions 0 python_version)
list(GET python_versions 1 python_next)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvore)
set(CPACK_PACKAGE_VERSION ${version})
set(CPACK_PACKAGE_VENDOR "The TALVORE developers")
set(CPACK_PACKAGE_CONTACT ${maintainer})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${release_source}/debian_stage.cmake)
# CPack dates the packages' members from SOURCE_DATE_EPOCH in its own
# environment, whoever starts it.
file(WRITE ${debian_work}/cpack_project.cmake "set(ENV{SOURCE_DATE_EPOCH} ${epoch})\n")
set(CPACK_PROJECT_CONFIG_FILE ${debian_work}/cpack_project.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${debian_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE talvore)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${maintainer})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architecture})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME talvore)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "optical-quality metrics of eyes from a wave-front summary
talvore estimates 26 optical-quality metrics of an eye (modulation
transfer, depth of focus, SRMTF, VSMTF) from c(4,0), the higher-order RMS
and the pupil diameter by a published regression model, and talvores the
standard deviation of one metric. talvore-dos and talvores-dos are the
same dialogues under the conventions of the 16-bit DOS programs;
talvore-batch evaluates a CSV table of eyes. The calculator page, one
self-contained HTML file, is in /usr/share/talvore.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtalvore-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-12-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "optical-quality metrics of eyes: C++ library
The static C++ library of talvore: the regression model of 26
optical-quality metrics of an eye, the propagation of standard deviations,
the plausibility checks and Zernike vectors, with its headers, a CMake
package (find_package(talvore)) and a pkg-config file.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-talvore)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${python_version}~), python3 (<< ${python_next}), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-matplotlib, python3-pandas")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "optical-quality metrics of eyes: Python 3 module
The Python package talvore: the 26 optical-quality metrics of an eye and
their standard deviations, for single eyes, numpy arrays and pandas
frames, bit for bit the values of the talvore programs, with plots.")

set(CPACK_DEBIAN_OCTAVE_PACKAGE_NAME octave-talvore)
set(CPACK_DEBIAN_OCTAVE_PACKAGE_SECTION math)
set(CPACK_DEBIAN_OCTAVE_PACKAGE_DEPENDS "octave, octave-abi-${octave_api}")
set(CPACK_DEBIAN_OCTAVE_PACKAGE_CONTROL_EXTRA
    ${debian_work}/octave/postinst ${debian_work}/octave/postrm)
set(CPACK_DEBIAN_OCTAVE_DESCRIPTION "optical-quality metrics of eyes: Octave package
The Octave package talvore (pkg load talvore): the functions
talvore.evaluate, talvore.propagate, talvore.assess and the model's
tables, bit for bit the values of the talvore programs.")

# The names of the packages, for release_dist.
set(release_debian_files)
foreach(name ${debian_names})
  list(APPEND release_debian_files ${name}_${version}_${debian_architecture}.deb)
endforeach()

include(CPack)
