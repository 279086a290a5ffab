# Installs the build tree BUILD_DIR into a fresh prefix under WORK_DIR, checks
# that the programs, the headers, the library, the package files and the
# manual pages are there and that each dialogue program runs, then builds
# the consumer project in SOURCE_DIR against it twice: with
# find_package(talvore), and with the compiler and pkg-config alone. Each
# consumer must print the worked example. CXX and CXX_FLAGS are the build's
# compiler and flags (a sanitizer build's library needs its runtime in the
# consumer too).
cmake_policy(VERSION 3.25)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/empty-input "")

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What the tree holds. The library's directory depends on the platform's
# conventions (lib or lib64), so it is found by its package file.
file(GLOB_RECURSE config_files ${prefix}/*/talvore-config.cmake)
file(GLOB_RECURSE pc_files ${prefix}/*/talvore.pc)
list(LENGTH config_files config_count)
list(LENGTH pc_files pc_count)
if(NOT config_count EQUAL 1 OR NOT pc_count EQUAL 1)
  message(FATAL_ERROR "expected one talvore-config.cmake and one talvore.pc: ${config_files} ${pc_files}")
endif()
# PROGRAMS: every program of the build (each dialogue program, its DOS twin,
# the batch tool).
foreach(program ${PROGRAMS})
  if(NOT EXISTS ${prefix}/bin/${program}${EXECUTABLE_SUFFIX})
    message(FATAL_ERROR "not installed: bin/${program}${EXECUTABLE_SUFFIX}")
  endif()
endforeach()
foreach(expected talvore talvore-dos talvores talvores-dos talvore-batch)
  if(NOT expected IN_LIST PROGRAMS)
    message(FATAL_ERROR "the build has no program ${expected}: ${PROGRAMS}")
  endif()
endforeach()

# Each installed dialogue program runs, and ends on empty input with the
# report of its conventions: the reference one, or the coded one of a DOS
# twin.
foreach(program ${PROGRAMS})
  if(program STREQUAL "talvore-batch")
    continue()
  endif()
  string(REGEX REPLACE "-dos$" "" reference ${program})
  string(TOUPPER ${reference} name)
  execute_process(COMMAND ${prefix}/bin/${program}${EXECUTABLE_SUFFIX}
                  INPUT_FILE ${WORK_DIR}/empty-input
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(program MATCHES "-dos$")
    set(expected_status 1)
    set(expected_errors "run-time error F6501: READ\\(CON\\)")
  else()
    set(expected_status 2)
    set(expected_errors "^At line [0-9]+ of file ${name} \\(Unit 5\\)\n")
  endif()
  if(NOT status EQUAL expected_status OR NOT errors MATCHES "${expected_errors}")
    message(FATAL_ERROR "installed ${program} on empty input ended with ${status}:\n${errors}")
  endif()
endforeach()

foreach(file
    include/talvore/model/metric_table.h include/talvore/model/model.h
    include/talvore/model/plausibility.h include/talvore/model/propagation.h
    include/talvore/model/eye.h include/talvore/model/zernike.h
    share/man/man1/talvore.1 share/man/man1/talvores.1 share/man/man1/talvore-batch.1
    share/man/man7/talvore-model.7)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# `man NAME` finds every page in the installed tree, the DOS twins' through
# their links to their programs' pages.
find_program(MAN man)
if(MAN)
  foreach(entry talvore:TALVORE:1 talvore-dos:TALVORE:1 talvores:TALVORES:1
                talvores-dos:TALVORES:1 talvore-batch:TALVORE-BATCH:1
                talvore-model:TALVORE-MODEL:7)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 name)
    list(GET entry 1 upper)
    list(GET entry 2 section)
    set(title "${upper}(${section})")
    execute_process(COMMAND ${MAN} -M ${prefix}/share/man --warnings=w ${name}
      RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
    string(FIND "${page}" "${title}" at)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT at EQUAL 0)
      message(FATAL_ERROR "man ${name} in the installed tree (${status}):\n${warnings}${page}")
    endif()
  endforeach()
endif()
# Nothing of the console or the dialogues comes along.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT installed_headers STREQUAL
   "talvore/metrics/metric_table.h;talvore/metrics/model.h;talvore/metrics/plausibility.h;talvore/model/eye.h;talvore/model/fault.h;talvore/model/metric_table.h;talvore/model/model.h;talvore/model/plausibility.h;talvore/model/propagation.h;talvore/model/zernike.h;talvore/uncertainty/propagation.h")
  message(FATAL_ERROR "unexpected headers installed: ${installed_headers}")
endif()

# The consumers, with CMake and with pkg-config from the package file's own
# directory.
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(PREFIX ${prefix})
set(PC_DIR ${pc_dir})
include(${CMAKE_CURRENT_LIST_DIR}/check_consumers.cmake)
message(STATUS "installed tree and both consumers are fine")
