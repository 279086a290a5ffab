# Run by CPack on its staging folder before it makes the Debian packages:
# the manual pages compressed as Debian has them (gzip -9n), and the MEX
# files of the Octave package stripped as Debian strips shared objects (the
# programs and the Python module CPack strips itself).
cmake_policy(VERSION 3.25)
find_program(GZIP gzip REQUIRED)
find_program(STRIP strip REQUIRED)
file(GLOB_RECURSE staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/share/man/man[0-9]/[^/]+\\.[0-9]$")
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(mex_files ${staged})
list(FILTER mex_files INCLUDE REGEX "\\.mex$")
foreach(file ${mex_files})
  execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${file}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
