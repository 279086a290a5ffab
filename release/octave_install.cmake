# Installs the Octave package ARCHIVE with Octave's pkg install into STAGE
# as Debian lays out its Octave packages: the functions in STAGE/share (for
# share/octave/packages), the MEX files in STAGE/arch (for
# LIBDIR/octave/packages). Octave's lists, and whatever it keeps in a home
# folder, go into WORK, whoever runs the build (root included, whose pkg
# would otherwise write the machine's global list).
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE} ${WORK})
file(MAKE_DIRECTORY ${STAGE}/share ${STAGE}/arch ${WORK}/home)
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_CONFIG_HOME} ${WORK}/home/config)
set(ENV{XDG_DATA_HOME} ${WORK}/home/data)
set(ENV{XDG_CACHE_HOME} ${WORK}/home/cache)
execute_process(
  COMMAND ${OCTAVE} --no-gui --no-history --no-init-file --no-site-file --silent --eval
    "pkg prefix ${STAGE}/share ${STAGE}/arch; pkg local_list ${WORK}/list; \
     pkg global_list ${WORK}/global-list; pkg install -local ${ARCHIVE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg install ${ARCHIVE} failed (${status}):\n${out}\n${err}")
endif()
