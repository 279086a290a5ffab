# Whole-dialogue transcript tests: each *.transcript file in a folder becomes
# one CTest test that runs the real executable on the transcript's input and
# compares standard output, standard error and the exit status byte for byte.
set(TALVORE_TRANSCRIPT_RUNNER ${PROJECT_SOURCE_DIR}/tests/run_transcript.py)

function(add_transcript_tests target folder)
  cmake_parse_arguments(arg "" "PREFIX" "" ${ARGN})
  if(NOT arg_PREFIX)
    set(arg_PREFIX ${target})
  endif()
  file(GLOB transcripts CONFIGURE_DEPENDS ${folder}/*.transcript)
  foreach(transcript ${transcripts})
    get_filename_component(name ${transcript} NAME_WE)
    add_test(NAME transcript.${arg_PREFIX}.${name}
      COMMAND ${Python3_EXECUTABLE} ${TALVORE_TRANSCRIPT_RUNNER}
              --transcript ${transcript}
              ${TALVORE_TRANSCRIPT_OPTIONS}
              -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
  endforeach()
endfunction()

# Runs the reference program and its DOS variant on the input of each named
# transcript (in the calling folder's transcripts/) and checks that the DOS
# output is the reference output in DOS form, line for line.
function(add_dos_correspondence_test reference dos)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(transcripts ${ARGN})
  list(TRANSFORM transcripts PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/transcripts/)
  list(TRANSFORM transcripts APPEND .transcript)
  add_test(NAME dos_correspondence.${reference}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos_correspondence.py
            --reference $<TARGET_FILE:${reference}> --dos $<TARGET_FILE:${dos}> ${transcripts})
endfunction()
