# Renders the manual page PAGE with `man -l`, with every warning of the
# formatter turned on, and fails on any warning or an empty page, or on a
# title line without the release's DATE and VERSION. Says "man is missing"
# (which the test takes as skipped) when man is not installed.
find_program(MAN man)
if(NOT MAN)
  message(FATAL_ERROR "man is missing (Debian package man-db)")
endif()
set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
execute_process(COMMAND ${MAN} --warnings=w -E UTF-8 -l ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} (status ${status}):\n${warnings}")
endif()
get_filename_component(file ${PAGE} NAME)
string(REGEX MATCH "^(.*)\\.([0-9])$" parts ${file})
set(name ${CMAKE_MATCH_1})
set(section ${CMAKE_MATCH_2})
string(TOUPPER ${name} upper)
if(NOT page MATCHES "^${upper}\\(${section}\\)" OR NOT page MATCHES "\nNAME\n +${name}[ ,]")
  message(FATAL_ERROR "man -l ${PAGE} does not show a page ${name}(${section}) with a NAME section:\n${page}")
endif()
file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "^\\.TH [^ ]+ ${section} ${DATE} \"talvore ${VERSION}\" ")
  message(FATAL_ERROR "${PAGE}: the title line is not dated ${DATE} for talvore ${VERSION}: ${title}")
endif()
