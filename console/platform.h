// The system calls under the descriptor source and sink, one definition per
// platform (platform_posix.cc, platform_windows.cc). Each returns the count
// transferred, or -1 with errno set, as the system call does.
#pragma once

#include <cstddef>

namespace talvore {

long platform_read(int descriptor, char* bytes, std::size_t count);
long platform_write(int descriptor, const char* bytes, std::size_t count);

// Whether a failed read's errno means that the writer of a pipe has gone,
// which is the end of the input.
bool is_broken_pipe(int error);

}  // namespace talvore
