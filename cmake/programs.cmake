# Each dialogue program is declared once, with its DOS twin:
#
#   talvore_add_dialogue_program(talvore
#     LIBRARY talvore_metrics_dialogue       the library that holds the dialogue
#     HEADER metrics/metrics_dialogue.h   the header that declares it
#     DIALOGUE talvore::run_metrics_dialogue
#     FUZZ_SHAPE talvore::fuzz::metrics_shape   what its fuzz targets check
#     CORRESPONDENCE worked_example_white ...)  transcripts the twin must follow
#
# builds `talvore` and `talvore-dos` from dialogue/main.cc, the program's
# name in the error report being the target's name in capitals; registers
# the calling folder's transcripts/ and dos_transcripts/ and the DOS
# correspondence test; and appends the program to the global property
# TALVORE_DIALOGUE_PROGRAMS, which the fuzz targets, the environment tests
# (whose session is the calling folder's name), the installation and its
# check go through. The twin is the target property TALVORE_DOS_TWIN.
function(talvore_add_dialogue_program program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY;HEADER;DIALOGUE;FUZZ_SHAPE" "CORRESPONDENCE")
  string(TOUPPER ${program} program_name)
  set(twin ${program}-dos)
  foreach(target ${program} ${twin})
    add_executable(${target} ${PROJECT_SOURCE_DIR}/dialogue/main.cc)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARY} talvore_options)
    target_compile_definitions(${target} PRIVATE
      TALVORE_DIALOGUE_HEADER="${arg_HEADER}"
      TALVORE_DIALOGUE=${arg_DIALOGUE}
      TALVORE_PROGRAM_NAME="${program_name}")
  endforeach()
  target_compile_definitions(${twin} PRIVATE TALVORE_DOS_CONVENTIONS)

  get_filename_component(session ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_target_properties(${program} PROPERTIES
    TALVORE_DOS_TWIN ${twin}
    TALVORE_DIALOGUE_LIBRARY ${arg_LIBRARY}
    TALVORE_DIALOGUE_HEADER ${arg_HEADER}
    TALVORE_DIALOGUE ${arg_DIALOGUE}
    TALVORE_FUZZ_SHAPE ${arg_FUZZ_SHAPE}
    TALVORE_SESSION ${session})
  set_property(GLOBAL APPEND PROPERTY TALVORE_DIALOGUE_PROGRAMS ${program})

  if(TALVORE_BUILD_TESTS)
    add_transcript_tests(${program} ${CMAKE_CURRENT_SOURCE_DIR}/transcripts)
    add_transcript_tests(${twin} ${CMAKE_CURRENT_SOURCE_DIR}/dos_transcripts)
    add_dos_correspondence_test(${program} ${twin} ${arg_CORRESPONDENCE})
  endif()
endfunction()

# Every program and twin that talvore_add_dialogue_program declared, in
# `out`.
function(talvore_dialogue_executables out)
  get_property(programs GLOBAL PROPERTY TALVORE_DIALOGUE_PROGRAMS)
  set(executables)
  foreach(program ${programs})
    get_target_property(twin ${program} TALVORE_DOS_TWIN)
    list(APPEND executables ${program} ${twin})
  endforeach()
  set(${out} ${executables} PARENT_SCOPE)
endfunction()
