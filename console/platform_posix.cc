// The system calls of the console layer on POSIX systems.
#include "talvore/console/io.h"
#include "talvore/console/platform.h"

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

void prepare_standard_streams() {
  // A write to a closed pipe then fails with EPIPE, which loses the line,
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace talvore
