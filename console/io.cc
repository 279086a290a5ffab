#include "talvore/console/io.h"

#include "talvore/console/platform.h"

#include <cerrno>
#include <utility>

namespace talvore {

DescriptorSource::DescriptorSource(int descriptor, ReadCall call)
    : descriptor_(descriptor), call_(call ? std::move(call) : ReadCall(platform_read)) {}

ReadResult DescriptorSource::read(std::span<char> buffer) {
  for (;;) {
    const long got = call_(descriptor_, buffer.data(), buffer.size());
    if (got >= 0) return ReadResult{static_cast<std::size_t>(got), 0};
    const int error = errno;
    if (error == EINTR) continue;
    if (is_broken_pipe(error)) return ReadResult{0, 0};
    return ReadResult{0, error};
  }
}

DescriptorSink::DescriptorSink(int descriptor, WriteCall call)
    : descriptor_(descriptor), call_(std::move(call)) {}

int write_all(int descriptor, std::string_view bytes, const WriteCall& call) {
  while (!bytes.empty()) {
    const long put = call ? call(descriptor, bytes.data(), bytes.size())
                          : platform_write(descriptor, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return put < 0 ? errno : EIO;
    }
  }
  return 0;
}

void DescriptorSink::write_line(std::string_view bytes) {
  // A refused line (closed pipe, closed descriptor, full disk) is lost.
  write_all(descriptor_, bytes, call_);
}

}  // namespace talvore
