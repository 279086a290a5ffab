#include "batch/byte_sink.h"
#include "console/io.h"

namespace talvore::batch {

bool DescriptorByteSink::write(std::string_view bytes) {
  if (const int error = write_all(descriptor_, bytes)) {
    error_ = error;
    return false;
  }
  return true;
}

}  // namespace talvore::batch
