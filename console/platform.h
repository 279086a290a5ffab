// The system calls that differ between platforms, one definition each per
// platform (platform_posix.cc, platform_windows.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

// Where the output of `descriptor` may be written at offsets, from several
// threads at once: a regular file that it writes without appending and that
// ends where it stands, so that nothing of the file lies beyond the output;
// then its offset. Nothing for a pipe, a terminal, a device, a file opened
// for appending (which takes no offset) or one with more past the offset,
// and on a system without positioned writes (Windows): such output is
// written in order.
std::optional<std::uint64_t> positioned_output_start(int descriptor);
// The calls of output at offsets, where positioned_output_start gave one: a
// write at `offset` (the count, or -1 with errno set, as the system call
// does); the file cut to `length` (0, or the errno); the descriptor's own
// offset set, where the writes at offsets leave it alone.
long platform_write_at(int descriptor, const char* bytes, std::size_t count, std::uint64_t offset);
int platform_truncate(int descriptor, std::uint64_t length);
void platform_seek(int descriptor, std::uint64_t offset);
// Blocks, in the calling thread, a passed file size limit (delivered to the
// writing thread, whose write then fails instead) and the signals that end
// a run (taken on the thread that started it). Such a thread's writes at
// offsets are the ones that guard_output_at_offsets waits for.
void hold_signals_in_this_thread();
// Until release_output_guard(): a signal that ends the process (an
// interrupt, a termination, a hangup, where not ignored) waits for the
// writes at offsets under way on the threads that hold it (a write that
// would begin then waits for the end), cuts the file of `descriptor` back to
// the length last given to keep_output_length, if any, and then ends the
// process as it would have. So the file holds no rows beyond those written
// in order. Not with create_temporary's file at the same time.
void guard_output_at_offsets(int descriptor);
void keep_output_length(std::optional<std::uint64_t> length);
void release_output_guard();

// Creates the file `path`, which must not exist yet, for writing in binary
// mode, and returns its descriptor, or -1 with errno set. With `like` it has
// the permissions of the file at that path (and its owner and group, where
// the process may give them); without, the defaults of a new file. Until
// release_temporary(), a signal that ends the process (an interrupt, a
// termination, a hangup) removes `path` first, then ends the process as it
// would have. One such file at a time.
int create_temporary(const char* path, const char* like);
void release_temporary();
// `size` bytes of zeros for a large table that is filled as it goes, or
// nullptr when they cannot be had; given back with release_large(bytes,
// size). Where the system offers it (Linux's transparent huge pages), a large
// one is backed by huge pages, so that filling it costs a page fault for
// each 2 MiB instead of each 4 KiB.
void* allocate_large(std::size_t size);
void release_large(void* bytes, std::size_t size);

// The processors that this process may run on (its affinity mask where the
// system has one), at least 1.
unsigned available_cores();

}  // namespace talvore
