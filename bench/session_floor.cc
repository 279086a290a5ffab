// The floor of a dialogue session, for bench/session.py: the output lines of
// one pass, written PASSES times with one write call each and no other work,
// after standard input has been read to its end in 64 KiB blocks as the
// programs read it. A session of the program itself writes the same lines
// with the same calls; what it costs above this is its own user-space work.
//
//   talvore_session_floor LINES-FILE PASSES
#include "talvore/console/platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: talvore_session_floor LINES-FILE PASSES\n");
    return 2;
  }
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
    for (const std::string_view line : lines) talvore::platform_write(1, line.data(), line.size());
  }
  return 0;
}
