// The system calls of the console layer on Windows, through the C runtime's
// low-level descriptor calls.
#include "talvore/console/io.h"
#include "talvore/console/platform.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace talvore {
namespace {

// The runtime's calls take an unsigned int count and return an int; a block
// larger than INT_MAX bytes is handed over in parts by the callers' retry
// loops, which take a short read or write as it comes.
unsigned int call_count(std::size_t count) {
  return static_cast<unsigned int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace

long platform_read(int descriptor, char* bytes, std::size_t count) {
  return ::_read(descriptor, bytes, call_count(count));
}

long platform_write(int descriptor, const char* bytes, std::size_t count) {
  return ::_write(descriptor, bytes, call_count(count));
}

// A read from a pipe whose writer has gone may fail with EPIPE instead of
// returning 0 bytes: either way the input has ended.
bool is_broken_pipe(int error) { return error == EPIPE; }

// Binary mode on all three: the runtime must neither add a CR before each LF
// we write (the conventions already chose the line end), nor drop the CR of
// a CR LF we read, nor take a Ctrl-Z as the end of the input. Windows sends
// no signal for a write to a closed pipe: the write fails and the line is
// lost.
void prepare_standard_streams() {
  for (const int descriptor : {0, 1, 2}) ::_setmode(descriptor, _O_BINARY);
}

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace talvore
