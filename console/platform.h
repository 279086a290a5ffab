// The system calls that differ between platforms, one definition each per
// platform (platform_posix.cc, platform_windows.cc).
#pragma once

#include <cstddef>

namespace talvore {

// The calls under the descriptor source and sink. Each returns the count
// transferred, or -1 with errno set, as the system call does.
long platform_read(int descriptor, char* bytes, std::size_t count);
long platform_write(int descriptor, const char* bytes, std::size_t count);

// Whether a failed read's errno means that the writer of a pipe has gone,
// which is the end of the input.
bool is_broken_pipe(int error);

// Whether a read of the descriptor would wait now. Where the system cannot
// tell (Windows), every read counts as one that would.
bool would_block(int descriptor);

// Whether `path` names the file that `descriptor` is open on, so that
// writing the one destroys what is read from the other. A terminal or another
// character device never is: its input and its output are two streams.
bool same_file(int descriptor, const char* path);
// Whether two descriptors are open on one file on a disk (a regular file):
// writing the one then grows or destroys what is read from the other.
bool same_open_file(int descriptor, int other);

// Creates the file `path`, which must not exist yet, for writing in binary
// mode, and returns its descriptor, or -1 with errno set. With `like` it has
// the permissions of the file at that path (and its owner and group, where
// the process may give them); without, the defaults of a new file. Until
// release_temporary(), a signal that ends the process (an interrupt, a
// termination, a hangup) removes `path` first, then ends the process as it
// would have. One such file at a time.
int create_temporary(const char* path, const char* like);
void release_temporary();
// The processors that this process may run on (its affinity mask where the
// system has one), at least 1.
unsigned available_cores();

}  // namespace talvore
