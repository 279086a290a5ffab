# An option that is on when what it needs is found, unless the user chose
# with -DNAME=...:
#
#   talvore_found_option(TALVORE_OCTAVE "Build the Octave package" ${found})
#
# A value the build chose itself follows what is found at each configure, so
# that installing the packages later turns the option on; a value the user
# gave stays.
function(talvore_found_option name help found)
  if(NOT DEFINED CACHE{${name}} OR
     (DEFINED CACHE{${name}_FOUND_BEFORE} AND ${name} STREQUAL ${name}_FOUND_BEFORE))
    set(${name} ${found} CACHE BOOL "${help}" FORCE)
    set(${name}_FOUND_BEFORE ${found} CACHE INTERNAL "")
  else()
    unset(${name}_FOUND_BEFORE CACHE)
  endif()
endfunction()
