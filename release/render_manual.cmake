# Renders the manual page PAGE as plain UTF-8 text into OUTPUT, as man shows
# it at 78 columns but without bold, underline, overstrike or hyphenated
# words: the page as a Windows user reads (and searches) it in a text editor.
cmake_policy(VERSION 3.25)
find_program(GROFF groff REQUIRED)
execute_process(COMMAND ${GROFF} -k -t -man -Tutf8 -rLL=78n -rcR=1 -rHY=0 -P-c -P-b -P-u ${PAGE}
                OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff ${PAGE} (${status}):\n${warnings}")
endif()
