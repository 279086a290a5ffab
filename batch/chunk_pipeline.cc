#include "batch/chunk_pipeline.h"

#include "console/platform.h"

#include <algorithm>

namespace talvore::batch {
namespace {

// Turns the chunk's records into output, up to the record whose rows might
// take it beyond `share` bytes, where the rest is left.
void fill(Chunk& chunk, RowProcessor& processor, char delimiter, std::size_t share,
          CsvRecord& record, RowOutcome& outcome) {
  TextSource text(chunk.text);
  CsvReader reader(text, delimiter, chunk.start, chunk.text.size());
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
                           std::size_t share, OffsetFile* file)
    : file_(file) {
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    threads_.emplace_back([this, delimiter, share, context] {
      // A file size limit passed by a worker's write fails the write: the
      // writing thread writes that part again in order, as the serial loop
      // does, and meets the limit there.
      hold_signals_in_this_thread();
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
    if (file_ != nullptr) unplaced_.push_back(&chunk);
  }
  wanted_.notify_one();
}

void ChunkWorkers::wait(const Chunk& chunk) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return chunk.done && (!chunk.placed || chunk.write_ended); });
}

void ChunkWorkers::place_from(std::uint64_t offset) {
  std::size_t writes = 0;
  {
    const std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    placing_ = true;
    next_offset_ = offset;
    writes = place_computed();
  }
  wake(writes);
  finished_.notify_all();
}

void ChunkWorkers::stop_placing() {
  std::unique_lock lock(mutex_);
  file_ = nullptr;
  placing_ = false;
  unplaced_.clear();
  for (Chunk* chunk : writes_) chunk->write_ended = true;
  writes_.clear();
  finished_.wait(lock, [&] { return writing_ == 0; });
  lock.unlock();
  finished_.notify_all();
}

std::size_t ChunkWorkers::place_computed() {
  std::size_t writes = 0;
  while (placing_ && !unplaced_.empty() && unplaced_.front()->done) {
    Chunk& chunk = *unplaced_.front();
    unplaced_.pop_front();
    chunk.offset = next_offset_;
    chunk.placed = true;
    next_offset_ += chunk.out.size();
    if (chunk.out.empty()) {
      chunk.write_ended = true;
    } else {
      writes_.push_back(&chunk);
      ++writes;
    }
    // The rest of a chunk that its worker left has yet to be computed.
    if (chunk.rest != std::string::npos) placing_ = false;
  }
  return writes;
}

void ChunkWorkers::wake(std::size_t writes) {
  for (std::size_t i = 0; i < writes; ++i) wanted_.notify_one();
}

void ChunkWorkers::write(Chunk& chunk, OffsetFile& file) {
  const WriteAtResult result = file.write_at(chunk.offset, chunk.out);
  {
    const std::lock_guard lock(mutex_);
    --writing_;
    chunk.written = result.written;
    chunk.write_ended = true;
  }
  finished_.notify_all();
}

void ChunkWorkers::work(RowProcessor& processor, char delimiter, std::size_t share) {
  CsvRecord record;
  RowOutcome outcome;
  for (;;) {
    Chunk* chunk = nullptr;
    OffsetFile* file = nullptr;
    {
      std::unique_lock lock(mutex_);
      wanted_.wait(lock, [&] { return stopping_ || !writes_.empty() || !pending_.empty(); });
      if (!writes_.empty()) {
        chunk = writes_.front();
        writes_.pop_front();
        file = file_;
        ++writing_;
      } else if (!pending_.empty()) {
        chunk = pending_.front();
        pending_.pop_front();
      } else {
        return;
      }
    }
    if (file != nullptr) {
      write(*chunk, *file);
      continue;
    }
    fill(*chunk, processor, delimiter, share, record, outcome);
    // (An outsized record's storage goes back.)
    if (record.text.capacity() > kept_text_bytes) record = CsvRecord();
    std::size_t writes = 0;
    {
      const std::lock_guard lock(mutex_);
      chunk->done = true;
      writes = place_computed();
    }
    // This worker takes the first write; others are woken for the rest.
    if (writes > 1) wake(writes - 1);
    finished_.notify_all();
  }
}

}  // namespace talvore::batch
