# The calculator page: a second build of the same sources with emscripten,
# run as a step of this build, whose one product is a self-contained
# talvore.html (the WebAssembly module, the page's script and its worker all
# inline, so that the page works when opened from disk with no network).
#
# em++ runs its JavaScript optimiser under node, which must find Debian's
# acorn; when the first node on PATH is not Debian's it does not, so the
# steps run with NODE_PATH naming Debian's node modules. Emscripten's own
# cache (frozen in Debian's package) is left where it is.
include(ExternalProject)
include(GNUInstallDirs)

# The header-only libraries that the module takes from the build machine:
# Dragonbox as this build found it, and fast_float.
find_program(TALVORE_EMCMAKE emcmake)
if(NOT TALVORE_EMCMAKE)
  message(FATAL_ERROR "TALVORE_WEB needs emscripten's emcmake and em++ (Debian: emscripten)")
endif()
set(TALVORE_NODE_MODULES /usr/share/nodejs CACHE PATH
    "Node modules folder that holds the acorn that em++ needs")

set(node_path ${TALVORE_NODE_MODULES})
if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
  string(APPEND node_path ":$ENV{NODE_PATH}")
endif()
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=${node_path})
# A reproducible build's page is one too (cmake/reproducible.cmake).
set(web_reproducible)
if(TALVORE_RELEASE OR TALVORE_REPRODUCIBLE)
  list(APPEND web_env SOURCE_DATE_EPOCH=${TALVORE_SOURCE_DATE_EPOCH})
  set(web_reproducible -DTALVORE_REPRODUCIBLE=ON)
endif()
set(web_page ${CMAKE_BINARY_DIR}/web/talvore.html)

ExternalProject_Add(talvore_web
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/web-wasm
  CONFIGURE_COMMAND ${web_env} ${TALVORE_EMCMAKE} ${CMAKE_COMMAND} -G Ninja
    -S <SOURCE_DIR> -B <BINARY_DIR>
    -DCMAKE_BUILD_TYPE=Release
    -DTALVORE_BUILD_TESTS=OFF
    -DTALVORE_WARNINGS_AS_ERRORS=${TALVORE_WARNINGS_AS_ERRORS}
    -DTALVORE_PAGE_OUTPUT=${web_page}
    -DTALVORE_HOST_DRAGONBOX_DIR=${dragonbox_DIR}
    -DTALVORE_FAST_FLOAT_INCLUDE_DIR=${TALVORE_FAST_FLOAT_INCLUDE_DIR}
    ${web_reproducible}
  BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --target talvore_page
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${web_page}
  USES_TERMINAL_BUILD ON)

install(FILES ${web_page} DESTINATION ${CMAKE_INSTALL_DATADIR}/talvore COMPONENT programs)
