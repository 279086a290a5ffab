# A source file as it is installed: the tree includes its own files from the
# repository's folder ("model/model.h"), and an installed tree holds them
# under include/talvore/, so the copy spells each such include
# "talvore/model/model.h". The rest of the file is unchanged.
#
#   talvore_installed_copy(${PROJECT_SOURCE_DIR}/model/eye.h ${folder}/eye.h)
#
# writes the copy at configure time (only when its text changes, so that
# nothing that includes it is rebuilt for nothing) and configures again
# when the source changes.
function(talvore_installed_copy source copy)
  file(READ ${source} text)
  string(REGEX REPLACE "(^|\n)#include \"([a-z_]+/)" "\\1#include \"talvore/\\2" text "${text}")
  set(written "")
  if(EXISTS ${copy})
    file(READ ${copy} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${copy} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
