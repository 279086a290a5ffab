# The Python sdist and wheel of the release: `python3 -m build` makes the
# sdist from the source tree SOURCE and then the wheel from that sdist,
# offline (--no-isolation: Debian's setuptools, wheel and pybind11), in
# WORK; the sdist is rewritten into SDIST in the release's order and times,
# the wheel (dated by bdist_wheel from SOURCE_DATE_EPOCH) copied to WHEEL.
cmake_policy(VERSION 3.25)
# setuptools keeps python/talvore.egg-info in the source tree and takes the
# list of the sdist's files from the one it finds there, as an earlier build
# left it: it goes first, so that the sdist holds what MANIFEST.in names now.
file(REMOVE_RECURSE ${WORK} ${SOURCE}/python/talvore.egg-info)
file(MAKE_DIRECTORY ${WORK})
set(ENV{TALVORE_PACKAGE_BUILD_DIR} ${WORK}/module)
execute_process(COMMAND ${PYTHON} -m build --no-isolation --outdir ${WORK}/dist ${SOURCE}
                RESULT_VARIABLE status OUTPUT_FILE ${WORK}/build.log ERROR_FILE ${WORK}/build.log)
if(NOT status EQUAL 0)
  file(READ ${WORK}/build.log log)
  message(FATAL_ERROR "python3 -m build failed (${status}):\n${log}")
endif()
get_filename_component(wheel_name ${WHEEL} NAME)
if(NOT EXISTS ${WORK}/dist/${wheel_name} OR NOT EXISTS ${WORK}/dist/talvore-${VERSION}.tar.gz)
  file(GLOB made ${WORK}/dist/*)
  message(FATAL_ERROR
          "python3 -m build made ${made}, not ${wheel_name} and talvore-${VERSION}.tar.gz")
endif()
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/archive.py retar
                        ${WORK}/dist/talvore-${VERSION}.tar.gz ${SDIST}
                COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${WORK}/dist/${wheel_name} ${WHEEL})
