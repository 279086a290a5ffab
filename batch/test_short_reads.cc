// Preloaded into talvore-batch by the golden cases' short-read variant: every
// read of a file or a pipe returns at most TALVORE_SHORT_READ bytes (7 when
// unset), so that the reader meets a record, a field, a quote and a UTF-8 or
// UTF-16 sequence cut at every place between two reads.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace {

using ReadFunction = ssize_t (*)(int, void*, std::size_t);

ReadFunction system_read() {
  static const auto function = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  return function;
}

std::size_t cap() {
  static const std::size_t bytes = [] {
    const char* text = std::getenv("TALVORE_SHORT_READ");
    const long value = text != nullptr ? std::atol(text) : 7;
    return static_cast<std::size_t>(value > 0 ? value : 7);
  }();
  return bytes;
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, std::size_t count) {
  return system_read()(descriptor, buffer, count < cap() ? count : cap());
}
