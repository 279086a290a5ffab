#include "batch/chunk_pipeline.h"

#include <algorithm>

namespace talvore::batch {
namespace {

// Turns the chunk's records into output, up to the record whose rows might
// take it beyond `share` bytes, where the rest is left.
void fill(Chunk& chunk, RowProcessor& processor, char delimiter, std::size_t share,
          CsvRecord& record, RowOutcome& outcome) {
  TextSource text(chunk.text);
  CsvReader reader(text, delimiter, chunk.start);
  for (;;) {
    // (Within a chunk's text, which a std::string holds.)
    const auto begin = static_cast<std::size_t>(reader.consumed() - reader.unread().size());
    const Position start = reader.position();
    // Text in memory ends only at its end: the records are whole, the
    // last one of the table's last chunk ended by the end of the input.
    if (reader.read(record) != ReadStatus::record) return;
    const std::size_t written = chunk.out.size();
    if (written >= share || !processor.process(record, chunk.out, outcome, share)) {
      chunk.out.resize(written);
      chunk.rest = begin;
      chunk.rest_start = start;
      return;
    }
    chunk.ends.push_back(chunk.out.size());
    if (outcome.rejected)
      chunk.messages.emplace_back(chunk.ends.size() - 1, std::move(outcome.message));
    if (outcome.warning) chunk.warned.push_back(chunk.ends.size() - 1);
  }
}

}  // namespace

ReadResult TextSource::read(std::span<char> buffer) {
  if (used_ == text_.size()) return rest_ != nullptr ? rest_->read(buffer) : ReadResult{0, 0};
  const std::size_t count = std::min(buffer.size(), text_.size() - used_);
  std::copy_n(text_.data() + used_, count, buffer.data());
  used_ += count;
  return {count, 0};
}

ChunkWorkers::ChunkWorkers(unsigned count, char delimiter, const RowContext& context,
                           std::size_t share) {
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    threads_.emplace_back([this, delimiter, share, context] {
      RowProcessor processor(context);
      work(processor, delimiter, share);
    });
  }
}

ChunkWorkers::~ChunkWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ChunkWorkers::submit(Chunk& chunk) {
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back(&chunk);
  }
  wanted_.notify_one();
}

void ChunkWorkers::wait(const Chunk& chunk) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return chunk.done; });
}

void ChunkWorkers::work(RowProcessor& processor, char delimiter, std::size_t share) {
  CsvRecord record;
  RowOutcome outcome;
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      wanted_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      chunk = pending_.front();
      pending_.pop_front();
    }
    fill(*chunk, processor, delimiter, share, record, outcome);
    // (An outsized record's storage goes back.)
    if (record.text.capacity() > kept_text_bytes) record = CsvRecord();
    {
      const std::lock_guard lock(mutex_);
      chunk->done = true;
    }
    finished_.notify_all();
  }
}

}  // namespace talvore::batch
