/*
 * Writes a whole buffer to a descriptor, resuming after partial writes and interrupted calls.
 */
#include "talvore/batch/batch.h"
#include "talvore/console/platform.h"

#include <cerrno>
#include <cstddef>

namespace talvore::batch {

bool DescriptorByteSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const long written = platform_write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so EIO is recorded in its place.
      error_ = written < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace talvore::batch
