# Builds the consumer project in SOURCE_DIR against the library installed
# under PREFIX, with find_package(talvore) and with the compiler and
# pkg-config alone (the package file in PC_DIR, or where pkg-config looks
# when PC_DIR is empty), in WORK_DIR; each consumer must print the worked
# example. CXX and CXX_FLAGS are the compiler and its flags, GENERATOR
# CMake's. Included by check_install.cmake, and run by itself (cmake -P)
# against the Debian packages installed on the machine.
cmake_policy(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(expected "max_mt_8 0.45\nsd 0.29\nalpha 1.01 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; modulation transfer with optimal focus for small optotypes at 4 cpd is below 0: not to be reported\nalpha_range;mt_opt_focus_4:below_0\n")

# With CMake.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_PREFIX_PATH=${PREFIX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "the CMake consumer printed:\n${run_output}")
endif()

# With pkg-config: the package file in PC_DIR, or where pkg-config looks.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is missing (Debian package pkgconf)")
endif()
if(PC_DIR)
  set(ENV{PKG_CONFIG_PATH} ${PC_DIR})
endif()
run(${PKG_CONFIG} --cflags talvore)
string(STRIP "${run_output}" cflags)
run(${PKG_CONFIG} --libs talvore)
string(STRIP "${run_output}" libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
separate_arguments(build_flags UNIX_COMMAND "${CXX_FLAGS}")
# The package's own flags are enough: no -std of the consumer's.
run(${CXX} ${build_flags} ${cflags} ${SOURCE_DIR}/consumer.cc ${libs} -o ${WORK_DIR}/pc-consumer)
run(${WORK_DIR}/pc-consumer)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "the pkg-config consumer printed:\n${run_output}")
endif()
