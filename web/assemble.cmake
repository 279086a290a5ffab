# Makes the one-file page: the template with the style sheet, the
# emscripten module, the worker's script and the page's script put in place
# of its four markers. Run as cmake -P with TEMPLATE, STYLE, MODULE, WORKER,
# SCRIPT and OUTPUT set.
file(READ ${TEMPLATE} page)
foreach(part STYLE MODULE WORKER SCRIPT)
  file(READ ${${part}} text)
  # Inside a <script> or <style> element only its end tag can end it early.
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "</script" script_end)
  string(FIND "${lower}" "</style" style_end)
  if(NOT script_end EQUAL -1 OR NOT style_end EQUAL -1)
    message(FATAL_ERROR "${${part}} holds an end tag and cannot be put inline")
  endif()
  # The page compiles the module's WebAssembly itself, from the data URI
  # that holds it, once for the page and its workers.
  if(part STREQUAL "MODULE")
    string(FIND "${text}" "data:application/octet-stream;base64," wasm)
    if(wasm EQUAL -1)
      message(FATAL_ERROR "${${part}} holds no WebAssembly as a data URI")
    endif()
  endif()
  string(FIND "${page}" "@${part}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @${part}@")
  endif()
  string(REPLACE "@${part}@" "${text}" page "${page}")
endforeach()
file(WRITE ${OUTPUT}.part "${page}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
