// Test support of the batch tool: a sink that keeps the output in memory.
#pragma once

#include "talvore/batch/batch.h"

#include <string>
#include <string_view>

namespace talvore::batch::testing {

class StringSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  int error() const override { return 0; }
  std::string text;
};

}  // namespace talvore::batch::testing
