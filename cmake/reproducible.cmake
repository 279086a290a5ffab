# What makes two builds of one commit give the same bytes, wherever they
# run and whenever: one time for everything dated, SOURCE_DATE_EPOCH (from
# the environment, or the time of the source tree's last commit), which the
# configure's own steps see in their environment and which the release's
# build steps are given; and no path of the source or build tree in the
# objects (the file names that assertions and debugging information carry
# are written relative to the tree).
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(TALVORE_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    RESULT_VARIABLE status OUTPUT_VARIABLE TALVORE_SOURCE_DATE_EPOCH
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT GIT_FOUND OR NOT status EQUAL 0 OR NOT TALVORE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "A reproducible build needs SOURCE_DATE_EPOCH, or a git checkout "
                        "whose last commit gives it")
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${TALVORE_SOURCE_DATE_EPOCH})
message(STATUS "Reproducible build: SOURCE_DATE_EPOCH=${TALVORE_SOURCE_DATE_EPOCH}")

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
