// The ordered worker pool of a batch run on several threads: chunks of whole
// records, computed on worker threads into buffers of their own and taken
// back in the order they were handed over.
#pragma once

#include "batch/byte_sink.h"
#include "batch/csv.h"
#include "batch/row_processor.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace talvore::batch {

// With worker threads, a chunk of the input holds whole records: at most
// this many, or about this many bytes of them (a record of up to the
// reader's bound may come on top), and fewer where a record writes much: as
// many as write about three quarters of a chunk's share of output below, by
// what the records written so far wrote (a --pupil list and the long layout
// write many rows a record; one short row writes about half a KiB, 0.8 KiB
// with standard deviations, twice that in JSON). The input is read in
// blocks of the reader's size.
inline constexpr std::size_t default_chunk_rows = 1024;
inline constexpr std::size_t chunk_bytes = std::size_t{1} << 17;
inline constexpr std::size_t read_block = std::size_t{1} << 16;
// The output a chunk may hold. A worker stops before the rows of a record's
// pupil (a row, or in the long layout one for each metric) that might take
// its chunk beyond it, and at a record that begins beyond it: the writing
// thread computes the rest of the chunk when its turn comes, one record at
// a time as the serial loop does. So a record whose own output is larger
// than the share (a record of a MiB in the long layout, a --pupil list of a
// thousand pupils in the long layout) is held once, as on one thread, not
// once a thread.
//
// At most 2 jobs + 1 chunks are in flight (enough that a worker finds the
// next chunk waiting while the oldest is written), their texts' storage
// together within a MiB a job. So the chunks hold at most about 2 MiB of
// output and 1 MiB of text a job, each worker the record it reads (up to
// the reader's bound), and the writing thread what the serial loop holds:
// a run stays within 16 MiB and 4 MiB a thread above what one thread needs
// for the same table.
inline constexpr std::size_t chunk_output_share = std::size_t{1} << 20;
inline constexpr std::size_t text_in_flight_per_job = std::size_t{1} << 20;
// A written chunk keeps its storage for the next one, up to these sizes
// (beyond them, the storage of an outsized record goes back).
inline constexpr std::size_t kept_text_bytes = 2 * chunk_bytes;
inline constexpr std::size_t kept_output_bytes = 2 * chunk_output_share;

// Whole records of the table that one worker reads and turns into output:
// their text as the input holds it, then their output, where each record's
// output ends, and the rejected records' messages. Where the output of the
// next record might take the chunk beyond its share, the worker stops: the
// rest of the text is the writing thread's, from `rest` on.
struct Chunk {
  std::string text;
  Position start;  // of `text`, in the input
  // The bytes read from the input when the ends of the chunk's records were
  // found: {records found so far, bytes read then}, in the order found, as
  // the serial loop's progress tells them.
  std::vector<std::pair<std::size_t, std::uint64_t>> reads;
  std::string out;
  std::vector<std::size_t> ends;  // of record i's output in `out`
  // The rejected records' messages, {record, text}, and the records written
  // with a warning, each in the order of the records.
  std::vector<std::pair<std::size_t, std::string>> messages;
  std::vector<std::size_t> warned;
  // Where the records the worker left begin in `text` (npos: none left),
  // and their position in the input.
  std::size_t rest = std::string::npos;
  Position rest_start;
  bool done = false;
  // With the rows written at offsets: where the chunk's output goes in the
  // file, whether it was given a place there, and once its write has ended
  // (or was called off), the bytes written from `offset` on.
  std::uint64_t offset = 0;
  bool placed = false;
  bool write_ended = false;
  std::size_t written = 0;

  void clear_results() {
    reads.clear();
    out.clear();
    ends.clear();
    messages.clear();
    warned.clear();
    rest = std::string::npos;
    done = false;
    offset = 0;
    placed = false;
    write_ended = false;
    written = 0;
  }
};

// Hands out a text held in memory, then what `rest` holds when there is one:
// the text of a chunk for a worker's reader, and the text that one reader
// left unread before the rest of the input, where the serial loop reads on.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view text, ByteSource* rest = nullptr)
      : text_(text), rest_(rest) {}
  ReadResult read(std::span<char> buffer) override;

 private:
  std::string_view text_;  // the caller's
  std::size_t used_ = 0;
  ByteSource* rest_;
};

// Worker threads that read chunks and turn them into output, each with a
// processor of its own, each chunk's output within `share` bytes (the rest
// of a chunk left where it would pass them). Chunks are taken back in the
// order they were handed over, so the output is that of one thread whatever
// the threads do.
//
// With a file, a worker also writes chunks' output at their place in it:
// once the chunks before one are computed, it has its offset, the end of
// theirs, and a worker writes it (a worker takes a write before a chunk to
// compute). Places are given from the offset of place_from() on, in the
// order the chunks were handed over, up to and including a chunk that its
// worker left unfinished, whose rest the caller computes and writes before
// it gives places again from the end of that.
class ChunkWorkers {
 public:
  ChunkWorkers(unsigned count, char delimiter, const RowContext& context, std::size_t share,
               OffsetFile* file = nullptr);
  // Joins the workers once each has finished the chunk it holds.
  ~ChunkWorkers();

  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // Hands over a chunk: the caller keeps it until wait() has returned for it.
  void submit(Chunk& chunk);
  // Waits until the worker that took the chunk has finished it, and its
  // write where it was given a place.
  void wait(const Chunk& chunk);
  // Gives places from `offset` on, to the chunks handed over that have none.
  void place_from(std::uint64_t offset);
  // Gives no more places: the writes not yet begun are called off, and
  // those under way have ended when it returns.
  void stop_placing();

 private:
  void work(RowProcessor& processor, char delimiter, std::size_t share);
  // (With the mutex held.) Gives places to the computed chunks at the head
  // of those waiting for one; returns how many go to be written.
  std::size_t place_computed();
  // Wakes a waiting worker for each of `writes` new writes: not every
  // worker, which with hundreds of them would wake them all for each chunk
  // to find one write. (A worker that is busy looks for writes before it
  // waits again.)
  void wake(std::size_t writes);
  void write(Chunk& chunk, OffsetFile& file);

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable finished_;
  std::deque<Chunk*> pending_;
  bool stopping_ = false;
  // With a file: the chunks waiting for a place, in the order handed over,
  // whether places are given now and the next one, the chunks to write, and
  // the writes under way.
  OffsetFile* file_;
  std::deque<Chunk*> unplaced_;
  bool placing_ = false;
  std::uint64_t next_offset_ = 0;
  std::deque<Chunk*> writes_;
  std::size_t writing_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace talvore::batch
