#include "console/io.h"

#include "console/platform.h"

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

namespace {

// One transfer of `bytes` through `call`, or the platform's write when it is
// empty: the count taken, or -1 with errno set.
long write_once(int descriptor, std::string_view bytes, const WriteCall& call) {
  return call ? call(descriptor, bytes.data(), bytes.size())
              : platform_write(descriptor, bytes.data(), bytes.size());
}

}  // namespace

int write_all(int descriptor, std::string_view bytes, const WriteCall& call) {
  while (!bytes.empty()) {
    const long put = write_once(descriptor, bytes, call);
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
  if (bytes.empty()) return;
  // Nearly every line leaves whole in its first transfer, which then needs
  // nothing of write_all's loop; after a partial or interrupted one the loop
  // goes on. A refused line (closed pipe, closed descriptor, full disk) is
  // lost.
  const long put = write_once(descriptor_, bytes, call_);
  if (put == static_cast<long>(bytes.size())) return;
  if (put > 0) {
    bytes.remove_prefix(static_cast<std::size_t>(put));
  } else if (put == 0 || errno != EINTR) {
    return;
  }
  write_all(descriptor_, bytes, call_);
}

}  // namespace talvore
