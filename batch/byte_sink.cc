/*
 * Carries output to a descriptor through platform calls, in order or at given offsets, and hands
 * failures back as errno values.
 */
#include "batch/byte_sink.h"

#include "console/io.h"
#include "console/platform.h"

#include <cerrno>

namespace talvore::batch {

bool DescriptorByteSink::write(std::string_view bytes) {
  if (const int error = write_all(descriptor_, bytes)) {
    error_ = error;
    return false;
  }
  return true;
}

WriteAtResult DescriptorOffsetFile::write_at(std::uint64_t offset, std::string_view bytes) {
  WriteAtResult result;
  while (result.written < bytes.size()) {
    const std::string_view rest = bytes.substr(result.written);
    // After 4 of 10 bytes at offset 100, the next call puts 6 bytes at 104.
    const long put =
        platform_write_at(descriptor_, rest.data(), rest.size(), offset + result.written);
    if (put > 0) {
      result.written += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      // A put of 0 sets no errno and could repeat without end, so it ends the loop as EIO.
      result.error = put < 0 ? errno : EIO;
      break;
    }
  }
  return result;
}

int DescriptorOffsetFile::truncate(std::uint64_t length) {
  return platform_truncate(descriptor_, length);
}

void DescriptorOffsetFile::end_at(std::uint64_t length) { platform_seek(descriptor_, length); }

void DescriptorOffsetFile::keep_on_signal(std::optional<std::uint64_t> length) {
  keep_output_length(length);
}

bool InOrderSink::write(std::string_view bytes) {
  const WriteAtResult result = file_.write_at(position_, bytes);
  // Moves on before the error check, so a refusal after 60 of 100 bytes still counts those 60.
  position_ += result.written;
  if (result.error == 0) return true;
  error_ = result.error;
  return false;
}

}  // namespace talvore::batch
