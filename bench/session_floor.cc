// The floor of a dialogue session, for bench/session.py: the output lines of
// one pass, written PASSES times with one write call each and no other work,
// after standard input has been read to its end in 64 KiB blocks as the
// programs read it. A session of the program itself writes the same lines
// with the same calls; what it costs above this is its own user-space work.
//
// With DEPTH, each write is made that many nested function calls further
// down, so that as many returns follow each write call before the next line
// is begun: what the depth of the call that writes a line costs.
//
//   talvore_session_floor LINES-FILE PASSES [DEPTH]
#include "console/platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

long write_from_depth(int depth, std::string_view line);

// Called through a volatile pointer, so that the compiler can neither inline
// the nesting nor turn it into a loop; the store after each call keeps every
// level a frame of its own that the write returns through.
long (*volatile nested)(int, std::string_view) = write_from_depth;
volatile long last_count = 0;

long write_from_depth(int depth, std::string_view line) {
  if (depth == 0) return talvore::platform_write(1, line.data(), line.size());
  const long count = nested(depth - 1, line);
  last_count = count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: talvore_session_floor LINES-FILE PASSES [DEPTH]\n");
    return 2;
  }
  const int depth = argc == 4 ? std::atoi(argv[3]) : 0;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const long passes = std::atol(argv[2]);
  if (!file.good() && !file.eof()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  // Each line with its LF; a last line without one is written as it is.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + at, next - at);
    at = next;
  }
  static char block[65536];
  while (talvore::platform_read(0, block, sizeof block) > 0) {
  }
  for (long pass = 0; pass < passes; ++pass) {
    if (depth == 0) {
      for (const std::string_view line : lines)
        talvore::platform_write(1, line.data(), line.size());
    } else {
      for (const std::string_view line : lines) nested(depth, line);
    }
  }
  return 0;
}
