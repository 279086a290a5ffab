#include "batch/batch.h"

#include "batch/chunk_pipeline.h"
#include "batch/messages.h"
#include "batch/record_ends.h"
#include "batch/row.h"
#include "batch/row_processor.h"
#include "batch/shortest_float.h"
#include "batch/writers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace talvore::batch {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t output_block = 1 << 16;
// Rows between two progress updates.
constexpr std::uint64_t progress_interval = 4096;

// The reader's source: the table's input, with the pending output written
// (by `flush`, false when the output refused it) before each read that
// would wait (before every read when that cannot be told), so that each row
// leaves as soon as its line is complete. After a refused write it reads no
// further.
class FlushBeforeWait final : public ByteSource {
 public:
  FlushBeforeWait(ByteSource& input, const std::function<bool()>& would_block,
                  const std::string& pending, std::function<bool()> flush)
      : input_(&input), would_block_(would_block), pending_(pending), flush_(std::move(flush)) {}

  ReadResult read(std::span<char> buffer) override {
    if (!pending_.empty() && !refused_ && (!would_block_ || would_block_())) refused_ = !flush_();
    return refused_ ? ReadResult{} : input_->read(buffer);
  }
  bool refused() const { return refused_; }
  // Reads on from `input` from here.
  void read_on(ByteSource& input) { input_ = &input; }

 private:
  ByteSource* input_;
  const std::function<bool()>& would_block_;
  const std::string& pending_;
  std::function<bool()> flush_;
  bool refused_ = false;
};

// Takes what it is given, and tells nothing.
class Discard final : public ByteSink, public LineSink {
 public:
  bool write(std::string_view) override { return true; }
  int error() const override { return 0; }
  void write_line(std::string_view) override {}
};

// Where a part of a table is read and written (see run_batch_part).
struct Part {
  ByteSource& input;
  Position start;
  ByteSink& output;
  LineSink& errors;
  ProgressDisplay* progress;
};

// One run of the table: the header and the first row on this thread, then
// the rest either here, one row after another, or on worker threads in
// chunks, with the same output. Into a file written at offsets, the workers
// write the chunks' rows too, and this thread writes in order what it
// computes itself. A run of a part reads the header and the first row from
// the head it is given into a Discard, and the part's rows one after
// another.
class Run final {
 public:
  Run(const BatchOptions& options, ByteSource& input, ByteSink* output, OffsetFile* file,
      LineSink& errors, ProgressDisplay* progress, const std::function<bool()>& input_would_block,
      const Part* part = nullptr)
      : options_(options),
        file_(file),
        in_order_(file_ != nullptr ? std::optional<InOrderSink>(*file_) : std::nullopt),
        output_(in_order_ ? &*in_order_ : output),
        source_(input, input_would_block, out_, [this] { return flush(); }),
        reader_(source_, options.delimiter),
        errors_(&errors),
        progress_(progress),
        input_(input),
        input_would_block_(input_would_block),
        part_(part) {
    out_.reserve(2 * output_block);
  }

  BatchSummary run() {
    summary_.status = read_rows();
    workers_.reset();
    if (file_ != nullptr) file_->end_at(in_order_->position());
    return summary_;
  }

 private:
  // The header, then the first row on this thread (it settles the decimal
  // mark that the workers write), then the rest of the rows in one mode,
  // chosen once. Returns the exit status.
  int read_rows() {
    const ReadStatus first = reader_.read(header_);
    if (first != ReadStatus::record) {
      if (first == ReadStatus::end) message(options_.input_name + ": no header row");
      return stop_reading(reader_, first);
    }
    const char delimiter = reader_.delimiter();
    const auto mapped = map_header(header_, options_.default_light.has_value(), options_.layout,
                                   delimiter, options_.zernike, options_.columns);
    if (const auto* problem = std::get_if<HeaderProblem>(&mapped)) {
      message(located(options_.input_name, problem->at) + problem->reason);
      return exit_failure;
    }
    columns_ = std::get<Columns>(mapped);
    columns_.decimal_comma = delimiter != ',';
    dialect_.delimiter = options_.plain_csv_output ? ',' : delimiter;
    summary_.delimiter = dialect_.delimiter;
    dialect_.recode_inputs = dialect_.delimiter != delimiter;
    choose_writer();
    if (writes_byte_order_mark()) out_.append("\xEF\xBB\xBF");
    writer_->header(out_);

    processor_.emplace(row_context());
    if (const std::optional<int> status = read_row(reader_)) {
      return part_ != nullptr ? exit_failure : *status;
    }
    if (part_ != nullptr) return read_part();
    if (!on_threads()) return read_serially(reader_);
    const ChunkedEnd end = read_in_chunks();
    if (const int* status = std::get_if<int>(&end)) return *status;
    const SerialRest& from = std::get<SerialRest>(end);
    TextSource rest(from.text, &source_);
    CsvReader reader(rest, reader_.delimiter(), from.start);
    return read_serially(reader);
  }

  // The part's rows, from the state that the head's header and first row
  // left, which are the whole run's: nothing of them leaves.
  int read_part() {
    out_.clear();
    summary_.rows = 0;
    summary_.rejected = 0;
    summary_.warnings = 0;
    output_ = &part_->output;
    errors_ = &part_->errors;
    progress_ = part_->progress;
    source_.read_on(part_->input);
    CsvReader reader(source_, reader_.delimiter(), part_->start);
    return read_serially(reader);
  }

  // The rows after the first go to worker threads with more than one job,
  // unless the input has ended; a UTF-16 table is read on this thread.
  bool on_threads() const {
    return options_.jobs > 1 && reader_.encoding() == Encoding::utf8 && !reader_.source_ended();
  }

  // Reads the rows one by one, each written before the next is read (in
  // blocks, and before a read that would wait).
  int read_serially(CsvReader& reader) {
    for (;;) {
      if (const std::optional<int> status = read_row(reader)) return *status;
    }
  }

  // Reads a row and writes it as the serial loop does; returns the exit
  // status when the rows have ended, nothing while they go on.
  std::optional<int> read_row(CsvReader& reader) {
    const ReadStatus status = reader.read(record_);
    if (source_.refused()) return write_failed();
    if (status == ReadStatus::end) return finish();
    if (status != ReadStatus::record) {
      if (!flush()) return write_failed();
      return stop_reading(reader, status);
    }
    if (summary_.rows++ == 0) choose_decimal_mark();
    process_row();
    if (out_.size() >= output_block && !flush()) return write_failed();
    if (progress_ != nullptr && summary_.rows % progress_rows() == 0) {
      progress_->update(summary_.rows, bytes_read_ + reader.consumed());
    }
    return std::nullopt;
  }

  // The end of every row: the output written, the progress line cleared.
  int finish() {
    if (!flush()) return write_failed();
    if (progress_ != nullptr) progress_->clear();
    return summary_.rejected > 0 ? exit_rejected_rows : exit_all_rows;
  }

  // Where the rows on worker threads stopped, at the start of a record too
  // long to hold: the text read from there on and its position, from which
  // the serial loop reads the rest.
  struct SerialRest {
    std::string text;
    Position start;
  };
  // The exit status, or where the serial loop reads on.
  using ChunkedEnd = std::variant<int, SerialRest>;

  // The rest of the table on worker threads. This thread only finds where
  // records end and cuts the text into chunks of whole records, which the
  // workers split into fields, compute and write into buffers of their own;
  // it writes the buffers back in input order, each record's message before
  // its rows, as the serial loop does. A record beyond the reader's bound is
  // not held: from its start on, the serial loop reads the rest.
  ChunkedEnd read_in_chunks() {
    workers_ = std::make_unique<ChunkWorkers>(options_.jobs, reader_.delimiter(), row_context(),
                                              output_share(), file_);
    begin_placing();
    RecordEnds ends(reader_.delimiter());
    filling_ = fresh_chunk(reader_.position());
    filling_->text.assign(reader_.unread());
    bytes_read_ = reader_.consumed();
    bool at_end = false;
    int read_error = 0;
    for (;;) {
      // A chunk ends at its chunk_rows()-th record or at the record that
      // reaches chunk_bytes, not at the end of the text read so far, so
      // that the chunks in flight stay small; the rest is cut the same
      // way before more is read.
      const std::size_t rows = chunk_rows();
      ends.scan(filling_->text, at_end, rows, chunk_bytes);
      note_read(ends);
      const bool full = ends.records() >= rows || ends.last_end() >= chunk_bytes;
      if (full || at_end) {
        if (!cut_chunk(ends)) return write_failed();
        if (full) continue;
      }
      if (at_end) break;
      if (ends.open_length(filling_->text.size()) > CsvReader::max_record_bytes) {
        return hand_back(ends);
      }
      // Every row read so far leaves before a read that would wait, as in
      // the serial loop; a read that comes at once waits for no worker.
      const bool pending = ends.last_end() > 0 || !in_flight_.empty() || !out_.empty();
      if (pending && (!input_would_block_ || input_would_block_())) {
        if (!cut_chunk(ends) || !drain()) return write_failed();
      }
      const ReadResult got = read_block_into(filling_->text);
      bytes_read_ += got.count;
      if (got.error != 0) {
        // As in the serial loop: the whole records before the failure are
        // rows, the one it cut short is not.
        read_error = got.error;
        ends.scan(filling_->text, false);
        note_read(ends);
        filling_->text.resize(ends.last_end());
        if (!cut_chunk(ends)) return write_failed();
        break;
      }
      at_end = got.count == 0;
    }
    if (!drain()) return write_failed();
    if (read_error != 0) {
      message(options_.input_name + ": cannot read: " + system_error_text(read_error));
      return exit_failure;
    }
    return finish();
  }

  // Reads up to a block of the input onto the end of `text`, whose storage
  // grows as for a whole block (its capacity counts in the bound on memory).
  // The bytes come through a buffer of the run's, so that a read that
  // hands over a few bytes (a pipe, a terminal) does not clear a whole
  // block of the text first.
  ReadResult read_block_into(std::string& text) {
    if (read_buffer_.empty()) read_buffer_.resize(read_block);
    text.reserve(text.size() + read_block);
    const ReadResult got = input_.read(std::span(read_buffer_));
    text.append(read_buffer_.data(), got.count);
    return got;
  }

  // Hands the whole records of the chunk being filled to the workers, after
  // writing the oldest chunks while as many are in flight as the memory
  // bound allows (two for each worker, their texts within a MiB for each);
  // the rest of its text starts the next chunk.
  bool cut_chunk(RecordEnds& ends) {
    const std::size_t cut = ends.last_end();
    if (cut == 0) return true;
    Position next = filling_->start;
    next.line += static_cast<std::int64_t>(ends.lines());
    next.column = 1;
    std::unique_ptr<Chunk> rest = fresh_chunk(next);
    rest->text.assign(filling_->text, cut);
    filling_->text.resize(cut);
    ends.drop(cut);
    const std::size_t jobs = options_.jobs;
    while (!in_flight_.empty() &&
           (in_flight_.size() > 2 * jobs ||
            text_in_flight_ + filling_->text.capacity() > jobs * text_in_flight_per_job)) {
      if (!write_oldest()) return false;
    }
    workers_->submit(*filling_);
    text_in_flight_ += filling_->text.capacity();
    in_flight_.push_back(std::move(filling_));
    filling_ = std::move(rest);
    return true;
  }

  // At the start of a record too long to hold: every chunk before it is
  // written and the workers end; the serial loop reads on from there, with
  // the output that it would not have written yet still pending. Into a
  // file it writes that in order, where the workers wrote it already (or,
  // where a write of theirs fell short, from the last write checked on).
  ChunkedEnd hand_back(RecordEnds& ends) {
    if (!cut_chunk(ends)) return write_failed();
    while (!in_flight_.empty()) {
      if (!write_oldest()) return write_failed();
    }
    if (placing_ && in_order_->position() + out_.size() == written_to_) {
      set_placing(false);
    } else if (placing_ && !write_in_order()) {
      return write_failed();
    }
    workers_.reset();
    // The serial reader counts again the bytes it is handed from here.
    bytes_read_ -= filling_->text.size();
    return SerialRest{std::move(filling_->text), filling_->start};
  }

  // Notes the bytes read so far for the records of the chunk being filled
  // that the last scan found.
  void note_read(const RecordEnds& ends) {
    auto& reads = filling_->reads;
    const std::size_t found = ends.records();
    if (found == 0 || (!reads.empty() && reads.back().first == found)) return;
    if (!reads.empty() && reads.back().second == bytes_read_) {
      reads.back().first = found;
    } else {
      reads.emplace_back(found, bytes_read_);
    }
  }

  std::unique_ptr<Chunk> fresh_chunk(Position start) {
    std::unique_ptr<Chunk> chunk;
    if (spare_.empty()) {
      chunk = std::make_unique<Chunk>();
    } else {
      chunk = std::move(spare_.back());
      spare_.pop_back();
    }
    chunk->text.clear();
    chunk->start = start;
    chunk->clear_results();
    return chunk;
  }

  // A written chunk, kept for the next one with the storage of a usual one.
  void keep(std::unique_ptr<Chunk> chunk) {
    if (chunk->text.capacity() > kept_text_bytes) std::string().swap(chunk->text);
    if (chunk->out.capacity() > kept_output_bytes) std::string().swap(chunk->out);
    spare_.push_back(std::move(chunk));
  }

  // The records of a chunk: as many as write about three quarters of the
  // share, by what the records written so far wrote.
  std::size_t chunk_rows() const {
    if (options_.chunk_rows > 0) return options_.chunk_rows;
    const std::uint64_t target = output_share() / 4 * 3;
    const std::uint64_t each = std::max<std::uint64_t>(output_per_record_, 1);
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(target / each, 1, default_chunk_rows));
  }

  std::size_t output_share() const {
    return options_.chunk_output_bytes > 0 ? options_.chunk_output_bytes : chunk_output_share;
  }

  std::uint64_t progress_rows() const {
    return options_.progress_rows > 0 ? options_.progress_rows : progress_interval;
  }

  // Waits for the oldest chunk in flight and writes its rows, each record's
  // message first, with the serial loop's progress and its writes: one at
  // each row where the output not yet written reaches a block. The rows go
  // out of the chunk's own buffer; only what ends a block begun in an
  // earlier chunk, and what is left after the chunk's last block, pass
  // through out_, so that the writing thread copies no row. The records
  // that the worker left, this thread computes as the serial loop does.
  // Where a worker wrote the chunk's rows at their offset, the writes are
  // checked instead (write_block).
  bool write_oldest() {
    std::unique_ptr<Chunk> chunk = std::move(in_flight_.front());
    in_flight_.pop_front();
    text_in_flight_ -= chunk->text.capacity();
    workers_->wait(*chunk);
    if (placing_ && chunk->offset == written_to_) written_to_ += chunk->written;
    const std::string_view rows = chunk->out;
    std::size_t begin = 0;  // of the rows not yet written
    std::size_t next_message = 0;
    std::size_t next_warned = 0;
    std::size_t next_read = 0;
    for (std::size_t i = 0; i < chunk->ends.size(); ++i) {
      if (next_message < chunk->messages.size() && chunk->messages[next_message].first == i) {
        message(chunk->messages[next_message++].second);
        ++summary_.rejected;
      }
      if (next_warned < chunk->warned.size() && chunk->warned[next_warned] == i) {
        ++next_warned;
        ++summary_.warnings;
      }
      ++summary_.rows;
      const std::size_t end = chunk->ends[i];
      if (out_.size() + (end - begin) >= output_block) {
        if (!write_block(rows.substr(begin, end - begin))) return false;
        begin = end;
      }
      tell_progress(*chunk, i, next_read);
    }
    out_.append(rows.substr(begin));
    if (!chunk->ends.empty()) output_per_record_ = chunk->out.size() / chunk->ends.size();
    if (chunk->rest != std::string::npos) {
      // The workers gave no place after this chunk: its rest is written in
      // order, then they write again from the end of it.
      // (Where a write fell short, from the last write checked.)
      if (placing_ && written_to_ == chunk->offset + chunk->out.size()) {
        set_placing(false);
      } else if (placing_ && !write_in_order()) {
        return false;
      }
      if (!compute_rest(*chunk, next_read)) return false;
      begin_placing();
    }
    keep(std::move(chunk));
    return true;
  }

  // Into a file written at offsets: the pending output is written, and the
  // workers write the chunks' rows from its end on. Where the pending
  // output cannot be written, the run writes in order from where it was,
  // and its next write meets the refusal as the serial loop's does.
  void begin_placing() {
    if (file_ == nullptr || !may_place_) return;
    const std::uint64_t at = in_order_->position();
    const WriteAtResult pending = file_->write_at(at, out_);
    if (pending.error != 0) {
      if (pending.written > 0) file_->truncate(at);
      may_place_ = false;
      workers_->stop_placing();
      return;
    }
    written_to_ = at + out_.size();
    set_placing(true);
    workers_->place_from(written_to_);
  }

  // Whether the workers write the chunks' rows now. While they do, a signal
  // that ends the process leaves the file up to the last write checked, as
  // the serial loop would have left it; else as it is, written in order.
  void set_placing(bool placing) {
    placing_ = placing;
    file_->keep_on_signal(placing ? std::optional(in_order_->position()) : std::nullopt);
  }

  // The run writes in order from the last write checked on: the workers
  // write no more, and the file is cut back to its end, where the serial
  // loop's file ended then.
  bool write_in_order() {
    may_place_ = false;
    workers_->stop_placing();
    if (const int error = file_->truncate(in_order_->position())) {
      in_order_->fail(error);
      placing_ = false;
      return false;
    }
    set_placing(false);
    return true;
  }

  // The records of a chunk from where its worker left them, one by one as
  // the serial loop reads them.
  bool compute_rest(const Chunk& chunk, std::size_t& next_read) {
    const std::string_view rest = std::string_view(chunk.text).substr(chunk.rest);
    TextSource text(rest);
    CsvReader reader(text, reader_.delimiter(), chunk.rest_start, rest.size());
    for (std::size_t i = chunk.ends.size(); reader.read(record_) == ReadStatus::record; ++i) {
      ++summary_.rows;
      process_row();
      if (out_.size() >= output_block && !flush()) return false;
      tell_progress(chunk, i, next_read);
    }
    return true;
  }

  // The serial loop's progress after record i of a chunk, with the bytes
  // read when its end was found.
  void tell_progress(const Chunk& chunk, std::size_t i, std::size_t& next_read) {
    if (progress_ == nullptr || summary_.rows % progress_rows() != 0) return;
    // (The last read noted counts every record of the chunk.)
    const auto& reads = chunk.reads;
    while (next_read + 1 < reads.size() && reads[next_read].first <= i) ++next_read;
    const bool noted = next_read < reads.size();
    progress_->update(summary_.rows, noted ? reads[next_read].second : bytes_read_);
  }

  // Writes out_ and then `rows` as the serial loop's one write of them. Where
  // the workers wrote them at their offsets, they are only checked: written
  // in full, from the start on without a gap. Where a worker's write fell
  // short, the file is cut back to the end of the last write checked and the
  // run goes on writing in order from there, this write first, so that it
  // meets the refusal where the serial loop does and leaves what it leaves.
  bool write_block(std::string_view rows) {
    if (placing_) {
      const std::uint64_t size = out_.size() + rows.size();
      if (in_order_->position() + size <= written_to_) {
        in_order_->pass(size);
        file_->keep_on_signal(in_order_->position());
        out_.clear();
        return true;
      }
      if (!write_in_order()) {
        out_.clear();
        return false;
      }
    }
    if (out_.empty()) return rows.empty() || output_->write(rows);
    out_.append(rows);
    const bool taken = output_->write(out_);
    out_.clear();
    return taken;
  }

  // Writes every row of the chunks in flight.
  bool drain() {
    while (!in_flight_.empty()) {
      if (!write_oldest()) return false;
    }
    return flush();
  }

  void choose_writer() {
    writer_ = make_writer(options_.format, options_.layout, header_, columns_, dialect_);
  }

  RowContext row_context() const {
    return {header_,
            columns_,
            dialect_,
            *writer_,
            options_.input_name,
            options_.default_light,
            options_.zernike,
            options_.layout};
  }

  // As the options force it, else for CSV output of an input that began with
  // one, as UTF-8 with a mark and UTF-16 do, so that a spreadsheet reads the
  // output as UTF-8 too. JSON text never needs one.
  bool writes_byte_order_mark() const {
    if (options_.byte_order_mark) return *options_.byte_order_mark;
    return options_.format == OutputFormat::csv && reader_.byte_order_mark();
  }

  // The output keeps the input's decimal mark: with a semicolon or a tab,
  // a comma when the first row writes one in a number that the model reads.
  void choose_decimal_mark() {
    if (!columns_.decimal_comma || dialect_.recode_inputs) return;
    for (std::size_t i = 0; i < record_.field_count(); ++i) {
      if (holds_number(columns_, i) && record_.field(i).find(',') != std::string_view::npos) {
        dialect_.decimal_comma = true;
        return;
      }
    }
  }

  void process_row() {
    const std::size_t before = out_.size();
    processor_->process(record_, out_, outcome_);
    output_per_record_ = out_.size() - before;
    if (outcome_.rejected) {
      message(outcome_.message);
      ++summary_.rejected;
    }
    if (outcome_.warning) ++summary_.warnings;
  }

  void message(const std::string& text) {
    if (progress_ != nullptr) progress_->clear();
    errors_->write_line(text + "\n");
  }

  int stop_reading(const CsvReader& reader, ReadStatus status) {
    if (status == ReadStatus::failed || status == ReadStatus::bad_encoding) {
      message(unreadable_input(options_.input_name, reader, status));
    }
    return exit_failure;
  }

  // Writes the pending output.
  bool flush() { return write_block({}); }

  int write_failed() {
    // A reader that has gone away (`| head`) needs no message.
    if (output_->error() != EPIPE) {
      message("talvore-batch: cannot write the output: " + system_error_text(output_->error()));
    }
    return exit_failure;
  }

  const BatchOptions& options_;
  // Into a file written at offsets: the file, the sink that writes it in
  // order (the run's output), whether the workers write the chunks' rows
  // now and may again, and the end of the output that they and this thread
  // have written from the start on without a gap.
  OffsetFile* file_;
  std::optional<InOrderSink> in_order_;
  bool placing_ = false;
  bool may_place_ = true;
  std::uint64_t written_to_ = 0;
  ByteSink* output_;
  // Output not yet written (or, where the workers write at offsets, not yet
  // checked: since the serial loop's last write).
  std::string out_;
  FlushBeforeWait source_;  // the reader's, which writes `out_` before a read that would wait
  CsvReader reader_;
  LineSink* errors_;
  ProgressDisplay* progress_;
  CsvRecord header_;
  CsvRecord record_;
  Columns columns_;
  Dialect dialect_;
  std::unique_ptr<RowWriter> writer_;
  std::optional<RowProcessor> processor_;
  RowOutcome outcome_;
  BatchSummary summary_;
  // With worker threads: the input itself, the bytes read before the reader
  // that reads now, the chunk being filled, the chunks handed over in input
  // order, and written ones kept for their storage. The workers go first
  // when the run ends, before the chunks they may still be reading.
  ByteSource& input_;
  const std::function<bool()>& input_would_block_;
  std::uint64_t bytes_read_ = 0;
  // The output of a record, as the last row or chunk written wrote it, for
  // the size of the next chunks; and the text of the chunks in flight.
  std::uint64_t output_per_record_ = 0;
  std::size_t text_in_flight_ = 0;
  std::vector<char> read_buffer_;  // the input's reads, before they join a chunk's text
  std::unique_ptr<Chunk> filling_;
  std::deque<std::unique_ptr<Chunk>> in_flight_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  std::unique_ptr<ChunkWorkers> workers_;
  // For a run of a part: where its rows are read and written.
  const Part* part_;
};

}  // namespace

BatchSummary run_batch(const BatchOptions& options, ByteSource& input, ByteSink& output,
                       LineSink& errors, ProgressDisplay* progress,
                       const std::function<bool()>& input_would_block) {
  return Run(options, input, &output, nullptr, errors, progress, input_would_block).run();
}

BatchSummary run_batch(const BatchOptions& options, ByteSource& input, OffsetFile& output,
                       LineSink& errors, ProgressDisplay* progress,
                       const std::function<bool()>& input_would_block) {
  return Run(options, input, nullptr, &output, errors, progress, input_would_block).run();
}

BatchSummary run_batch_part(const BatchOptions& options, ByteSource& head, ByteSource& part,
                            Position start, ByteSink& output, LineSink& errors,
                            ProgressDisplay* progress) {
  Discard discard;
  const Part rest{part, start, output, errors, progress};
  const std::function<bool()> every_read;  // pending output is written before each
  return Run(options, head, &discard, nullptr, discard, nullptr, every_read, &rest).run();
}

}  // namespace talvore::batch
