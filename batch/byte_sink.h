// Where the batch run's output goes, in blocks: the sink that run_batch
// writes to, and the one that writes to a descriptor.
#pragma once

#include <string_view>

namespace talvore::batch {

// `write` reports whether every byte was taken; after a refusal `error()`
// has the errno.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual int error() const = 0;
};

// Writes every byte to a descriptor with write_all; a refusal shows at once.
class DescriptorByteSink final : public ByteSink {
 public:
  explicit DescriptorByteSink(int descriptor) : descriptor_(descriptor) {}
  bool write(std::string_view bytes) override;
  int error() const override { return error_; }

 private:
  int descriptor_;
  int error_ = 0;
};

}  // namespace talvore::batch
