# Installation: the programs, the pure model (the model, the propagation,
# one eye's evaluation and the Zernike vectors) as one library
# `talvore::talvore` with its headers, a CMake package and a pkg-config file,
# and the manual pages.
#
# The library is built from the objects of talvore_model and of the
# general-format writer it calls, so it is the very code the programs run,
# and it carries nothing else of the console, nor the dialogues. Its headers
# go under include/talvore/model/ and are included as "talvore/model/model.h":
# include/ is the one include root. The build tree holds the same headers
# under install/include/talvore/model/, for the library's build interface.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${PROJECT_SOURCE_DIR}/cmake/installed_copy.cmake)
set(talvore_installed_headers ${PROJECT_BINARY_DIR}/install/include)

add_library(talvore_library STATIC $<TARGET_OBJECTS:talvore_model>
                                   $<TARGET_OBJECTS:talvore_general_text>)
set_target_properties(talvore_library PROPERTIES
  OUTPUT_NAME talvore
  EXPORT_NAME talvore
  LINKER_LANGUAGE CXX)
target_compile_features(talvore_library INTERFACE cxx_std_20)
target_include_directories(talvore_library INTERFACE
  $<BUILD_INTERFACE:${talvore_installed_headers}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(talvore::talvore ALIAS talvore_library)

set(talvore_public_headers
    eye.h fault.h metric_table.h model.h plausibility.h propagation.h zernike.h)
foreach(header ${talvore_public_headers})
  set(copy ${talvore_installed_headers}/talvore/model/${header})
  talvore_installed_copy(${PROJECT_SOURCE_DIR}/model/${header} ${copy})
  install(FILES ${copy}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvore/model
          COMPONENT development)
endforeach()
# The headers' earlier places, talvore/metrics/ and talvore/uncertainty/,
# still work for consumers written against them.
foreach(moved metrics/metric_table.h metrics/model.h metrics/plausibility.h
        uncertainty/propagation.h)
  get_filename_component(header ${moved} NAME)
  file(WRITE ${PROJECT_BINARY_DIR}/install/compat/${moved}
       "// Moved to talvore/model/${header}.\n#pragma once\n#include \"talvore/model/${header}\"\n")
  get_filename_component(folder ${moved} DIRECTORY)
  install(FILES ${PROJECT_BINARY_DIR}/install/compat/${moved}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvore/${folder}
          COMPONENT development)
endforeach()

install(TARGETS talvore_library EXPORT talvore-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT talvore-targets NAMESPACE talvore::
        FILE talvore-targets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/talvore
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/talvore-config.cmake.in
  ${PROJECT_BINARY_DIR}/install/talvore-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/talvore)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/talvore-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/talvore-config.cmake
              ${PROJECT_BINARY_DIR}/install/talvore-config-version.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/talvore
        COMPONENT development)

# pkg-config: the paths relative to the file's own place, so that an
# installed tree can be moved.
file(RELATIVE_PATH talvore_pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" talvore_pc_prefix "${talvore_pc_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvore.pc.in
  ${PROJECT_BINARY_DIR}/install/talvore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/talvore.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The programs: each dialogue program with its DOS twin, and the batch tool
# when this build has it.
talvore_dialogue_executables(talvore_programs)
if(TARGET talvore-batch)
  list(APPEND talvore_programs talvore-batch)
endif()
install(TARGETS ${talvore_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programs)

# The manual pages, all dated with the release: TALVORE_RELEASE_DATE, which
# is the day of SOURCE_DATE_EPOCH when that is set (a reproducible build of
# a release) and otherwise the date the pages' sources carry. The installed
# pages are copies with that date on their title lines. Each DOS twin's page
# is a .so link to its program's page, which documents both.
set(talvore_manual_pages talvore.1 talvores.1 talvore-batch.1 talvore-model.7)
file(STRINGS ${PROJECT_SOURCE_DIR}/man/talvore.1 talvore_title REGEX "^\\.TH " LIMIT_COUNT 1)
string(REGEX REPLACE "^\\.TH [^ ]+ [0-9] ([^ ]+) .*" "\\1" talvore_pages_date "${talvore_title}")
set(talvore_default_date ${talvore_pages_date})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP talvore_default_date "%Y-%m-%d" UTC)
endif()
set(TALVORE_RELEASE_DATE ${talvore_default_date} CACHE STRING
    "The release date of the manual pages' title lines (YYYY-MM-DD)")
foreach(page ${talvore_manual_pages})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  file(READ ${PROJECT_SOURCE_DIR}/man/${page} text)
  string(REGEX REPLACE "(\n|^)(\\.TH [^ ]+ [0-9]) [^ ]+ " "\\1\\2 ${TALVORE_RELEASE_DATE} "
         text "${text}")
  set(dated ${PROJECT_BINARY_DIR}/man/${page})
  if(EXISTS ${dated})
    file(READ ${dated} written)
  endif()
  if(NOT EXISTS ${dated} OR NOT written STREQUAL text)
    file(WRITE ${dated} "${text}")
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT programs)
endforeach()
list(TRANSFORM talvore_manual_pages PREPEND ${PROJECT_SOURCE_DIR}/man/ OUTPUT_VARIABLE sources)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
foreach(program talvore talvores)
  file(WRITE ${PROJECT_BINARY_DIR}/man/${program}-dos.1 ".so man1/${program}.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}-dos.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()

# Tests of what is installed: the manual pages as man renders them, and a
# small project built against an installed tree (with CMake and with
# pkg-config). Neither can run a cross-compiled build.
if(TALVORE_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  foreach(page ${talvore_manual_pages})
    add_test(NAME man.${page}
      COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_BINARY_DIR}/man/${page}
              -DDATE=${TALVORE_RELEASE_DATE} -DVERSION=${PROJECT_VERSION}
              -P ${PROJECT_SOURCE_DIR}/tests/install/check_manual_page.cmake)
    set_tests_properties(man.${page} PROPERTIES SKIP_REGULAR_EXPRESSION "man is missing")
  endforeach()
  add_test(NAME install.consumer
    COMMAND ${CMAKE_COMMAND}
            -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/install/consumer
            -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test
            "-DPROGRAMS=${talvore_programs}"
            -DEXECUTABLE_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
            -DCXX=${CMAKE_CXX_COMPILER}
            "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
            -DGENERATOR=${CMAKE_GENERATOR}
            -P ${PROJECT_SOURCE_DIR}/tests/install/check_install.cmake)
  set_tests_properties(install.consumer PROPERTIES RUN_SERIAL TRUE)
endif()

# The citation file names this release, as the manual pages' sources do.
if(TALVORE_BUILD_TESTS)
  add_test(NAME release.citation
    COMMAND ${CMAKE_COMMAND} -DCITATION=${PROJECT_SOURCE_DIR}/CITATION.cff
            -DDATE=${talvore_pages_date} -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/tests/install/check_citation.cmake)
endif()
