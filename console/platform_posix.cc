// The system calls of the console layer on POSIX systems.
#include "talvore/console/io.h"
#include "talvore/console/platform.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace talvore {

long platform_read(int descriptor, char* bytes, std::size_t count) {
  return static_cast<long>(::read(descriptor, bytes, count));
}

long platform_write(int descriptor, const char* bytes, std::size_t count) {
  return static_cast<long>(::write(descriptor, bytes, count));
}

// A pipe whose writer has gone reads as its end on POSIX; EPIPE never comes
// from a read here.
bool is_broken_pipe(int) { return false; }

bool would_block(int descriptor) {
  pollfd one{descriptor, POLLIN, 0};
  return ::poll(&one, 1, 0) == 0;
}

// A terminal, or another character device, is two streams that share a
// name: writing to it destroys nothing that is read from it.
bool same_file(int descriptor, const char* path) {
  struct stat open {};
  struct stat named {};
  if (::fstat(descriptor, &open) != 0 || ::stat(path, &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino && !S_ISCHR(open.st_mode);
}

void prepare_standard_streams() {
  // A write to a closed pipe then fails with EPIPE, which loses the line,
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace talvore
