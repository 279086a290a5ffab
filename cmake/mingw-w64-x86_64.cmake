# Cross-compiles the Windows executables on Linux with the mingw-w64 compilers
# of the POSIX thread model, and runs them under Wine for the tests.
#
# The executables are linked statically, so a .exe needs no DLL beside it.
# GoogleTest is built from its sources with the same compiler, because no
# Windows build of it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(TALVORE_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, built with the cross compiler")
# Dragonbox is header-only: the build machine's package serves (Debian's
# libdragonbox-dev puts it below this folder).
set(TALVORE_HOST_DRAGONBOX_DIR /usr/lib/x86_64-linux-gnu/cmake
    CACHE PATH "The build machine's Dragonbox CMake package, or a folder above it")

# Wine runs the executables: the unit tests' discovery at build time, the
# unit tests and the transcript tests. Its prefix lives in the build tree;
# the test stage creates it and starts Wine's server before anything runs,
# so no test waits for a server that holds its pipes open. A crash must not
# start Wine's debugger, whose dump would land on standard output.
#
# Wine runs with the address space laid out without randomization
# (setarch -R). Debian's Wine starts without a preloader to reserve the
# addresses Windows programs expect, and the kernel puts the loader's heap
# at a random place in the gigabyte above it: about one start in 5,000, the
# heap covers the page of the shared user data (0x7ffe0000), and Wine ends
# with status 1 before the program runs, writing nothing. Laid out the same
# every time, the heap sits just above the loader. The error channel of
# Wine's memory manager stays on, so that a start that Wine itself fails
# says so on standard error instead of passing for the program's own exit.
# Without Wine the executables still build, with TALVORE_BUILD_TESTS=OFF.
find_program(TALVORE_WINE NAMES wine wine64)
find_program(TALVORE_SETARCH setarch)
if(TALVORE_WINE)
  set(talvore_wine_layout)
  if(TALVORE_SETARCH)
    set(talvore_wine_layout ${TALVORE_SETARCH} -R)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${talvore_wine_layout}
      env WINEDEBUG=-all,err+virtual WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      WINEDLLOVERRIDES=winemenubuilder.exe,winedbg.exe=d
      ${TALVORE_WINE})
endif()

# The transcript runner expects CR LF on standard output and compares the
# exit status in the 8 bits that Wine keeps.
set(TALVORE_TRANSCRIPT_OPTIONS --windows)
