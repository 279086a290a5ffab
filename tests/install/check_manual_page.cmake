# Renders the manual page PAGE with `man -l`, with every warning of the
# formatter turned on, and fails on any warning or an empty page. Says "man
# is missing" (which the test takes as skipped) when man is not installed.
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
get_filename_component(name ${PAGE} NAME_WE)
string(TOUPPER ${name} upper)
if(NOT page MATCHES "^${upper}\\(1\\)" OR NOT page MATCHES "\nNAME\n +${name} ")
  message(FATAL_ERROR "man -l ${PAGE} does not show a page ${name}(1) with a NAME section:\n${page}")
endif()
