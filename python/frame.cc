// The bindings over tables: a data frame's columns through the batch tool's
// header mapping, row checks and evaluation, and a table file read into the
// eyes' arrays.
#include "batch/batch.h"
#include "batch/row.h"
#include "batch/table.h"
#include "console/io.h"
#include "console/platform.h"
#include "model/eye.h"
#include "model/zernike.h"
#include "python/bindings.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace talvore::python {
namespace {

using batch::Cell;

// A header record of the frame's column names, for map_header.
batch::CsvRecord header_of(const std::vector<std::string>& names) {
  batch::CsvRecord header;
  for (const std::string& name : names) {
    header.text += name;
    header.ends.push_back(header.text.size());
    header.positions.push_back({1, static_cast<std::int64_t>(header.positions.size()) + 1});
  }
  return header;
}

// The frame's columns that the batch tool reads, by their names there
// ("c40", "light", ...) or by those that `mapping` gives their roles
// ({"pupil_diameter": "Pupil_mm"}), as positions among `names`; a header the
// batch tool refuses, or a mapping it would refuse, is a ValueError with its
// text.
py::dict frame_columns(const std::vector<std::string>& names, bool have_default_light,
                       const std::vector<std::pair<std::string, std::string>>& mapping,
                       bool have_measured_pupil, bool have_pupils, const std::string& order) {
  batch::ColumnNames roles;
  roles.words = batch::Wording::python;
  for (const auto& [role, name] : mapping) {
    if (auto problem = batch::add_column_mapping(roles, role, name))
      throw py::value_error(*problem);
  }
  // For a frame of Zernike vectors: whether the call gives the measured
  // pupil and the analysis pupils (their values are the caller's to read),
  // and the order of the single indices.
  batch::ZernikeOptions zernike;
  if (have_measured_pupil) zernike.measured_pupil = batch::MeasuredPupil{1.0, "measured_pupil"};
  if (have_pupils) zernike.pupils.push_back({5.0, 5.0f, "5"});
  const auto parsed_order = talvore::zernike::parse_order(order);
  if (!parsed_order) throw py::value_error("order must be 'ansi' or 'noll', not '" + order + "'");
  zernike.order = *parsed_order;
  const auto mapped = batch::map_header(header_of(names), have_default_light, batch::Layout::wide,
                                        ',', zernike, roles);
  if (const auto* problem = std::get_if<batch::HeaderProblem>(&mapped)) {
    throw py::value_error(problem->reason);
  }
  const auto& columns = std::get<batch::Columns>(mapped);
  py::dict found;
  const auto add = [&](const char* name, std::size_t column) {
    if (column != batch::no_column) found[name] = column;
  };
  add("c40", columns.c40);
  add("hoa", columns.hoa);
  add("pupil_diameter", columns.pupil_diameter);
  add("light", columns.light);
  add("sd_c40", columns.sd_c40);
  add("sd_hoa", columns.sd_hoa);
  if (columns.zernike.active()) {
    // The column of each term in the single-index order, -1 for a term of
    // the orders 0 to 2 that the frame lacks.
    std::vector<std::int64_t> terms;
    for (const std::size_t field : columns.zernike.coefficients.field_of_term) {
      terms.push_back(
          field == batch::CoefficientColumns::no_field ? -1 : static_cast<std::int64_t>(field));
    }
    found["zernike"] = terms;
    add("measured_pupil_diameter", columns.zernike.measured_field);
  }
  return found;
}

// One column of a frame as the package hands it over: float32 numbers (NaN
// in an empty cell); a numpy array of objects whose cells are each a str or
// missing (None, NaN, pandas.NA: an empty cell); or (codes, texts) for a
// column of other texts, each cell the int64 code of its text among the
// texts, -1 for an empty cell (what pandas.factorize gives).
class FrameColumn {
 public:
  FrameColumn(const py::handle& column, py::ssize_t count) {
    if (py::isinstance<py::tuple>(column)) {
      const auto pair = column.cast<py::tuple>();
      codes_ = pair[0].cast<Codes>();
      texts_ = pair[1].cast<std::vector<std::string>>();
      const auto known = static_cast<std::int64_t>(texts_.size());
      for (py::ssize_t i = 0; i < codes_->size(); ++i) {
        if (codes_->data()[i] < -1 || codes_->data()[i] >= known) {
          throw py::value_error("a text code is outside the column's texts");
        }
      }
      if (codes_->size() != count) throw py::value_error("the columns must have one length");
    } else if (py::isinstance<py::array>(column) &&
               column.cast<py::array>().dtype().kind() == 'O') {
      read_strings(column.cast<py::array>(), count);
    } else {
      numbers_ = column.cast<FloatArray>();
      if (numbers_->size() != count) throw py::value_error("the columns must have one length");
    }
  }

  // The cell of `row` into `slot`, written in place: a cell made apart and
  // copied in is read back in wider pieces than it was written in, which
  // waits for the writes to land, a few times for each row.
  void put(Cell& slot, std::size_t row) const {
    if (numbers_) {
      slot.emplace<float>(numbers_->data()[row]);
    } else {
      slot.emplace<std::string_view>(text(row));
    }
  }

  // For a column of texts.
  std::string_view text(std::size_t row) const {
    if (!codes_) return strings_[row];
    const std::int64_t code = codes_->data()[row];
    return code < 0 ? std::string_view() : std::string_view(texts_[static_cast<std::size_t>(code)]);
  }

  bool is_texts() const { return codes_ || objects_; }

 private:
  // The UTF-8 of each str cell, which the str keeps (and the array keeps
  // the str) while the column lives: read here, with the interpreter, so
  // that the rows' threads read plain bytes.
  void read_strings(const py::array& objects, py::ssize_t count) {
    if (objects.ndim() != 1 || objects.size() != count) {
      throw py::value_error("the columns must have one length");
    }
    if (objects.strides(0) != static_cast<py::ssize_t>(sizeof(PyObject*))) {
      throw py::value_error("a column of texts must be contiguous");
    }
    objects_ = objects;
    const auto* cells = static_cast<PyObject* const*>(objects.data());
    strings_.reserve(static_cast<std::size_t>(count));
    for (py::ssize_t i = 0; i < count; ++i) {
      PyObject* cell = cells[i];
      if (cell == nullptr || !PyUnicode_Check(cell)) {
        strings_.emplace_back();
        continue;
      }
      py::ssize_t size = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(cell, &size);
      if (utf8 == nullptr) throw py::error_already_set();
      strings_.emplace_back(utf8, static_cast<std::size_t>(size));
    }
  }

  using Codes = py::array_t<std::int64_t, py::array::c_style>;
  std::optional<FloatArray> numbers_;
  std::optional<Codes> codes_;
  std::vector<std::string> texts_;
  std::optional<py::array> objects_;
  std::vector<std::string_view> strings_;
};

// The kinds of a row's texts, one row each of the binding's codes.
enum TextKind : std::size_t { error_text, flags_text, warning_text };
inline constexpr std::size_t text_kinds = 3;

// At most `capacity` plain values, zeros at first, in memory of
// allocate_large: filled as the rows go, without a copy at each growth.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit LargeArray(std::size_t capacity)
      : size_(std::max<std::size_t>(capacity, 1) * sizeof(T)),
        values_(static_cast<T*>(allocate_large(size_))) {
    if (values_ == nullptr) throw std::bad_alloc();
  }
  LargeArray(LargeArray&& other) noexcept
      : size_(std::exchange(other.size_, 0)), values_(std::exchange(other.values_, nullptr)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    std::swap(size_, other.size_);
    std::swap(values_, other.values_);
    return *this;
  }
  ~LargeArray() { release_large(values_, size_); }

  T& operator[](std::size_t i) { return values_[i]; }
  const T& operator[](std::size_t i) const { return values_[i]; }
  T* data() { return values_; }

 private:
  std::size_t size_;
  T* values_;
};

// How far the rows' threads have come, for the thread that makes the str
// objects of their texts meanwhile: a count of steps that grows (and wakes
// that thread) as texts are added and as each block is finished (which
// each block tells itself, BlockTexts::finished).
struct Progress {
  std::atomic<std::uint64_t> steps{0};

  void step() {
    steps.fetch_add(1, std::memory_order_release);
    steps.notify_one();
  }
};

// At most `capacity` texts one after the other in chunks of memory that are
// never moved (a string each would be an allocation each, one growing buffer
// a copy of it at each growth). One thread adds texts; another may read
// those added (size(), text()) meanwhile, and releases those it has read
// (release()): a chunk whose texts are all released is filled anew, so that
// the texts of a large table take a few chunks that stay in the cache, not
// fresh memory for each text.
class TextList {
 public:
  TextList(std::size_t capacity, Progress& progress) : texts_(capacity), progress_(&progress) {}

  void add(std::string_view text) { add(std::span(&text, 1)); }

  // The text of `parts` one after the other.
  void add(std::span<const std::string_view> parts) {
    std::size_t bytes = 0;
    for (const std::string_view part : parts) bytes += part.size();
    if (current_ == nullptr || current_->size - used_ < bytes) next_chunk(bytes);
    char* const at = current_->bytes.data() + used_;
    char* end = at;
    for (const std::string_view part : parts) end = std::copy(part.begin(), part.end(), end);
    used_ += bytes;
    const std::size_t size = size_.load(std::memory_order_relaxed);
    texts_[size] = {at, bytes};
    size_.store(size + 1, std::memory_order_release);
    if ((size + 1) % texts_per_step == 0) progress_->step();
  }

  std::size_t size() const { return size_.load(std::memory_order_acquire); }
  std::string_view text(std::size_t i) const { return {texts_[i].begin, texts_[i].size}; }
  // By the reading thread: the texts before `count` are read and are not
  // read again.
  void release(std::size_t count) { released_.store(count, std::memory_order_release); }

 private:
  static constexpr std::size_t chunk_size = std::size_t{1} << 18;
  static constexpr std::size_t texts_per_step = 1024;
  struct Span {
    const char* begin;
    std::size_t size;
  };
  struct Chunk {
    explicit Chunk(std::size_t capacity) : bytes(capacity), size(capacity) {}
    LargeArray<char> bytes;
    std::size_t size;
    std::size_t end = 0;  // the count of texts once the chunk was filled
  };

  // A chunk for at least `bytes` more: the oldest filled one once all its
  // texts are released, or a new one.
  void next_chunk(std::size_t bytes) {
    if (current_ != nullptr) {
      current_->end = size_.load(std::memory_order_relaxed);
      filled_.push_back(current_);
    }
    if (!filled_.empty() && filled_.front()->size >= bytes &&
        released_.load(std::memory_order_acquire) >= filled_.front()->end) {
      current_ = filled_.front();
      filled_.pop_front();
    } else {
      chunks_.push_back(std::make_unique<Chunk>(std::max(chunk_size, bytes)));
      current_ = chunks_.back().get();
    }
    used_ = 0;
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::deque<Chunk*> filled_;  // the oldest first
  Chunk* current_ = nullptr;
  std::size_t used_ = 0;
  LargeArray<Span> texts_;
  std::atomic<std::size_t> size_ = 0;
  std::atomic<std::size_t> released_ = 0;
  Progress* progress_;
};

// A hash of the bytes of a key without padding, read as the 32-bit words
// that a key just made was written in (wider reads of narrower writes wait
// for them to reach the cache), in two lanes.
template <typename Key>
std::uint64_t hash_of(const Key& key) {
  static_assert(std::has_unique_object_representations_v<Key> && sizeof(Key) % 4 == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
  std::uint64_t even = 0;
  std::uint64_t odd = 0;
  for (std::size_t i = 0; i < sizeof(Key) / 4; ++i) {
    // A word at a time (a copy of the whole key would be read in wider
    // pieces).
    std::uint32_t word;
    std::memcpy(&word, bytes + 4 * i, sizeof word);
    std::uint64_t& lane = i % 2 == 0 ? even : odd;
    lane = (lane ^ word) * 0x9E3779B97F4A7C15u;
  }
  std::uint64_t hash = even ^ std::rotl(odd, 29);
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  return hash ^ (hash >> 33);
}

// Ids of at most `most` distinct keys, 0, 1, ... in the order in which they
// are first added, each with a number of the caller's: open addressing over
// a power of two of slots, at most half full (twice as many once it is),
// each slot with a part of its key's hash so that most probes compare no
// key. The keys are touched only as far as they are used: a block of rows
// with few distinct keys takes little memory.
template <typename Key>
class KeyIds {
 public:
  explicit KeyIds(std::size_t most) : slots_(64), entries_(most) {}

  // Asks for the slot of a key of hash `hash`, to be read soon.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
  // Once that slot is at hand: asks for the key it holds, if any.
  void prefetch_key(std::uint64_t hash) const {
    const std::uint32_t id = slots_[hash & mask_].id;
    if (id != 0) __builtin_prefetch(&entries_[id - 1]);
  }

  // The id of `key` of hash `hash`, and whether it is new (then with the
  // number 0).
  std::pair<std::uint32_t, bool> add(const Key& key, std::uint64_t hash) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.id == 0) {
        entries_[size_] = {key, 0, hash};
        slot = {tag, static_cast<std::uint32_t>(++size_)};
        if (2 * size_ > mask_) grow();
        return {static_cast<std::uint32_t>(size_ - 1), true};
      }
      if (slot.tag == tag && entries_[slot.id - 1].key == key) return {slot.id - 1, false};
    }
  }

  std::uint32_t& number(std::uint32_t id) { return entries_[id].number; }

 private:
  struct Slot {
    std::uint32_t tag;
    std::uint32_t id;  // the key's id + 1, 0 for an empty slot
  };
  struct Entry {
    Key key;
    std::uint32_t number;
    std::uint64_t hash;
  };

  void grow() {
    LargeArray<Slot> slots(2 * (mask_ + 1));
    mask_ = 2 * mask_ + 1;
    for (std::size_t id = 0; id < size_; ++id) {
      const std::uint64_t hash = entries_[id].hash;
      std::size_t at = hash & mask_;
      while (slots[at].id != 0) at = (at + 1) & mask_;
      slots[at] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(id + 1)};
    }
    slots_ = std::move(slots);
  }

  std::size_t mask_ = 63;
  LargeArray<Slot> slots_;
  LargeArray<Entry> entries_;
  std::size_t size_ = 0;
};

// The distinct texts of a block of rows, each kind's in the order in which
// they first appear, and the code of each row's texts among them in the
// binding's codes: 1 for the kind's first text, 0 for "". A warning and its
// flags are written once for each distinct key of what they say (see
// WarningTextKey), not row by row: most rows of a table of doubtful eyes
// share their flags, and many their warning. The warnings' keys are looked
// up a few rows after they are queued, their slots asked for meanwhile, so
// that the rows do not wait on the memory of a large table one by one.
class BlockTexts {
 public:
  BlockTexts(std::uint32_t* codes, std::size_t count, std::size_t rows, Progress& progress)
      : codes_(codes),
        count_(count),
        warnings_(rows),
        flags_(rows),
        texts_{TextList(rows, progress), TextList(rows, progress), TextList(rows, progress)} {}

  void add_error(std::size_t row, const std::string& text) {
    const auto [place, added] =
        errors_.try_emplace(text, static_cast<std::uint32_t>(texts_[error_text].size()) + 1);
    if (added) texts_[error_text].add(text);
    codes_[error_text * count_ + row] = place->second;
  }

  void add_warning(std::size_t row, const WarningReasons& reasons) {
    Queued& queued = queue_[queued_ % queue_size];
    if (queued_ >= queue_size) look_up(queued);
    queued.row = row;
    queued.reasons = reasons;
    // Made in place: a key made apart and copied in is read back in wider
    // pieces than it was written in, which waits for the writes to land.
    ::new (static_cast<void*>(&queued.key)) WarningTextKey(warning_text_key(reasons));
    queued.hash = hash_of(queued.key);
    warnings_.prefetch(queued.hash);
    ++queued_;
    if (queued_ > queue_size / 2)
      warnings_.prefetch_key(queue_[(queued_ - queue_size / 2) % queue_size].hash);
  }

  // Looks up the warnings still queued: the block's codes and texts are
  // then complete, for the thread that reads them once finished() says so.
  void finish() {
    for (std::size_t i = queued_ > queue_size ? queued_ - queue_size : 0; i < queued_; ++i) {
      look_up(queue_[i % queue_size]);
    }
    queued_ = 0;
    finished_.store(true, std::memory_order_release);
  }
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  const TextList& texts(std::size_t kind) const { return texts_[kind]; }
  TextList& texts(std::size_t kind) { return texts_[kind]; }

 private:
  struct Queued {
    std::size_t row;
    WarningReasons reasons;
    WarningTextKey key;
    std::uint64_t hash;
  };
  static constexpr std::size_t queue_size = 16;

  void look_up(const Queued& queued) {
    const auto [id, added] = warnings_.add(queued.key, queued.hash);
    std::uint32_t& flags_id = warnings_.number(id);
    if (added) {
      // The warning from the template of its flags, which are written with
      // it when they are new.
      const WarningTextKey flags_key = flags_text_key(queued.key);
      const auto [flags, flags_added] = flags_.add(flags_key, hash_of(flags_key));
      if (flags_added) {
        scratch_.clear();
        append_warning_flags(scratch_, queued.reasons);
        texts_[flags_text].add(scratch_);
        templates_.push_back(warning_template(queued.reasons));
      }
      texts_[warning_text].add(warning_parts(templates_[flags], queued.key, values_));
      flags_id = flags;
    }
    codes_[flags_text * count_ + queued.row] = flags_id + 1;
    codes_[warning_text * count_ + queued.row] = id + 1;
  }

  std::uint32_t* codes_;
  std::size_t count_;
  std::unordered_map<std::string, std::uint32_t> errors_;
  KeyIds<WarningTextKey> warnings_;  // numbered with the id of their flags
  KeyIds<WarningTextKey> flags_;
  std::array<TextList, text_kinds> texts_;
  std::array<Queued, queue_size> queue_;
  std::size_t queued_ = 0;
  std::string scratch_;
  WarningValueTexts values_;
  std::vector<WarningTemplate> templates_;  // by the id of the flags
  std::atomic<bool> finished_ = false;
};

// Whether `text` is ASCII alone: its bytes ORed together eight at a time,
// without a branch for each byte, have no high bit.
bool is_ascii(std::string_view text) {
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    bits |= word;
  }
  for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
  return (bits & 0x8080808080808080u) == 0;
}

// A str of `text`. A text cut short in a message may end inside a
// character: its bytes are decoded with a replacement character for what
// is not UTF-8. A text of ASCII alone (every warning and flags list) is
// copied into its new str as it is.
py::object str_of(std::string_view text) {
  const bool ascii = is_ascii(text);
  const auto size = static_cast<py::ssize_t>(text.size());
  auto str = py::reinterpret_steal<py::object>(
      ascii ? PyUnicode_New(size, 0x7F) : PyUnicode_DecodeUTF8(text.data(), size, "replace"));
  if (!str) throw py::error_already_set();
  if (ascii && size > 0) std::memcpy(PyUnicode_DATA(str.ptr()), text.data(), text.size());
  return str;
}

// The str objects of the texts of every block, made as the texts come.
class TextStrs {
 public:
  explicit TextStrs(std::size_t blocks) : made_(blocks * text_kinds) {}
  TextStrs(const TextStrs&) = delete;
  TextStrs& operator=(const TextStrs&) = delete;
  // The references that no cell took are dropped, with the interpreter's
  // lock held.
  ~TextStrs() {
    for (const std::vector<Made>& made : made_) {
      for (const Made& one : made) {
        if (!one.taken) Py_DECREF(one.str);
      }
    }
  }

  // The str of each text added since the last call, the texts released
  // once they are made.
  void make(std::deque<BlockTexts>& blocks) {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      for (std::size_t kind = 0; kind < text_kinds; ++kind) {
        std::vector<Made>& made = made_[b * text_kinds + kind];
        TextList& list = blocks[b].texts(kind);
        const std::size_t end = list.size();
        for (std::size_t i = made.size(); i < end; ++i) {
          py::object str = str_of(list.text(i));
          made.push_back({str.ptr()});
          str.release();
        }
        list.release(end);
      }
    }
  }

  // An object array for the rows' texts, `text_kinds` rows of `count`
  // cells, each empty until filled.
  static py::array empty_cells(std::size_t count) {
    return py::array(py::dtype("O"),
                     {static_cast<py::ssize_t>(text_kinds), static_cast<py::ssize_t>(count)});
  }

  // The cells of block `b`'s rows, from `begin` to `end`, once its texts
  // are all made: the cell of each row and kind the str of its code among
  // the block's texts of that kind, "" for code 0. Each cell holds a
  // reference of its own, as numpy's own object arrays hold theirs, taken
  // with the interpreter's lock held. The first cell of a str takes the
  // one it was made with, so that a text of one row (most of a table's
  // warnings) is not touched again, its str long out of the cache.
  void fill(py::array& cells, const std::uint32_t* codes, std::size_t count, std::size_t b,
            std::size_t begin, std::size_t end) {
    auto** slots = static_cast<PyObject**>(cells.mutable_data());
    const py::object empty = str_of("");
    for (std::size_t kind = 0; kind < text_kinds; ++kind) {
      std::vector<Made>& made = made_[b * text_kinds + kind];
      for (std::size_t i = kind * count + begin; i < kind * count + end; ++i) {
        const std::uint32_t code = codes[i];
        if (code > made.size()) throw std::logic_error("a text code beyond its block's texts");
        PyObject* str = empty.ptr();
        if (code == 0) {
          Py_INCREF(str);
        } else if (Made& one = made[code - 1]; one.taken) {
          str = one.str;
          Py_INCREF(str);
        } else {
          str = one.str;
          one.taken = true;
        }
        slots[i] = str;
      }
    }
  }

 private:
  // A str and whether a cell took the reference it was made with.
  struct Made {
    PyObject* str;
    bool taken = false;
  };
  std::vector<std::vector<Made>> made_;
};

// Threads for `rows` rows: one for each core the process may run on (as
// talvore-batch's default jobs), each with a block of rows that outweighs
// starting it.
std::size_t block_count(std::size_t rows) {
  constexpr std::size_t smallest_block = 1 << 15;
  const std::size_t cores = available_cores();
  return std::clamp<std::size_t>(rows / smallest_block, 1, cores);
}

// The result rows of a few consecutive frame rows at a time, written to the
// frame's `result_count` rows of `count` once they are all in: a row written
// as it comes stores into `result_count` places far apart, more streams of
// stores than the caches follow, and its inputs' reads then wait too.
class ResultTile {
 public:
  ResultTile(float* rows, std::size_t count) : rows_(rows), count_(count) {}

  // The results of frame row `row`, the one after those put before it
  // since the last flush, as `make()` makes them: in their place (a row
  // made apart and copied in is read back in wider pieces than it was
  // written in, which waits for the writes).
  template <typename Make>
  void put(std::size_t row, const Make& make) {
    if (used_ == 0) first_ = row;
    ::new (static_cast<void*>(&tile_[used_])) ResultRow(make());
    if (++used_ == tile_rows) flush();
  }

  void flush() {
    for (std::size_t r = 0; r < result_count; ++r) {
      float* const to = rows_ + r * count_ + first_;
      for (std::size_t i = 0; i < used_; ++i) to[i] = tile_[i][r];
    }
    used_ = 0;
  }

 private:
  static constexpr std::size_t tile_rows = 64;
  float* rows_;
  std::size_t count_;
  std::size_t first_ = 0;
  std::size_t used_ = 0;
  std::array<ResultRow, tile_rows> tile_;
};

// Each row of the frame's columns as the batch tool reads a row, checks it
// and evaluates it: (the result rows, the sd result rows or None, the
// rows' texts). The texts are an object array of `text_kinds` rows of
// `count` str cells: the errors (row 0), the flags (row 1) and the warnings
// (row 2), "" for none; the cells of a block of rows that show the same
// text share one str. A rejected row has NaN results and its error; a row
// without sd cells NaN standard deviations.
py::tuple evaluate_frame(const py::dict& columns, py::ssize_t count,
                         std::optional<int> default_light, bool with_uncertainty) {
  const auto column = [&](const char* name) -> std::optional<FrameColumn> {
    if (!columns.contains(name)) return std::nullopt;
    return FrameColumn(columns[name], count);
  };
  const FrameColumn c40 = *column("c40");
  const FrameColumn hoa = *column("hoa");
  const FrameColumn pupil_diameter = *column("pupil_diameter");
  const std::optional<FrameColumn> light = column("light");
  const std::optional<FrameColumn> sd_c40 = with_uncertainty ? column("sd_c40") : std::nullopt;
  const std::optional<FrameColumn> sd_hoa = with_uncertainty ? column("sd_hoa") : std::nullopt;
  if (light && !light->is_texts()) throw py::value_error("the light column must be texts");
  if (default_light && *default_light != 1 && *default_light != 2) {
    throw py::value_error("the default light must be 1 or 2");
  }
  const std::optional<LightCondition> fallback =
      default_light ? std::optional(static_cast<LightCondition>(*default_light)) : std::nullopt;
  with_uncertainty = sd_c40 && sd_hoa;

  FloatArray values = result_rows(count);
  FloatArray sd_values = result_rows(with_uncertainty ? count : 0);
  const auto n = static_cast<std::size_t>(count);
  float* value_rows = values.mutable_data();
  float* sd_rows = sd_values.mutable_data();
  ResultRow none;
  none.fill(std::numeric_limits<float>::quiet_NaN());
  // The code of each row's texts among its block's, `text_kinds` rows of
  // `count` as the texts' array, 0 ("") until a row's text is found.
  LargeArray<std::uint32_t> codes(text_kinds * n);
  std::uint32_t* const code_slots = codes.data();
  // The rows from `begin` to `end`, the codes of their errors, flags and
  // warnings among the texts of their block (complete once the block's
  // finish() is called).
  const auto evaluate_rows = [&](std::size_t begin, std::size_t end, BlockTexts& texts) {
    EyeResult result;
    ResultTile value_tile(value_rows, n);
    ResultTile sd_tile(sd_rows, n);
    batch::EyeCells cells{Cell(), Cell(), Cell()};
    if (light) cells.light.emplace();
    if (with_uncertainty) {
      cells.sd_c40.emplace();
      cells.sd_hoa.emplace();
    }
    for (std::size_t i = begin; i < end; ++i) {
      c40.put(*cells.c40, i);
      hoa.put(*cells.hoa, i);
      pupil_diameter.put(*cells.pupil_diameter, i);
      if (light) *cells.light = light->text(i);
      if (with_uncertainty) {
        sd_c40->put(*cells.sd_c40, i);
        sd_hoa->put(*cells.sd_hoa, i);
      }
      auto eye = batch::read_eye_cells(cells, false, fallback);
      if (auto* problem = std::get_if<batch::CellProblem>(&eye)) {
        texts.add_error(i, problem->reason);
        value_tile.put(i, [&] { return none; });
        if (with_uncertainty) sd_tile.put(i, [&] { return none; });
        continue;
      }
      const WarningReasons reasons =
          evaluate_eye_values(std::get<EyeInput>(eye), with_uncertainty, result);
      value_tile.put(i, [&] { return result_values(result.metrics); });
      if (with_uncertainty) {
        sd_tile.put(i, [&] { return result.with_uncertainty ? sd_result_values(result) : none; });
      }
      if (reasons.any()) texts.add_warning(i, reasons);
    }
    value_tile.flush();
    if (with_uncertainty) sd_tile.flush();
  };
  // The rows are independent of each other: they go to threads of their
  // own, without the interpreter's lock, while this thread makes the str
  // objects of their texts as they come, with it. Each thread takes
  // chunks of rows from a common count into its block of texts, as long as
  // there are any, up to twice its share of the rows (its block's tables
  // are sized for that): this thread takes a part of one core, and blocks
  // of rows fixed at the start ended that much apart, the other core
  // waiting. The blocks cannot all stop short of the last chunk: each
  // would have taken more than twice its share.
  const std::size_t blocks = block_count(n);
  constexpr std::size_t chunk_rows = std::size_t{1} << 13;
  const std::size_t chunks = (n + chunk_rows - 1) / chunk_rows;
  const std::size_t share = 2 * (n / blocks) + chunk_rows;
  const std::size_t most_rows = std::min(n, share);
  const auto rows_of = [&](std::size_t chunk) {
    return std::pair(chunk * chunk_rows, std::min(n, (chunk + 1) * chunk_rows));
  };
  std::atomic<std::size_t> next_chunk = 0;
  Progress progress;
  std::deque<BlockTexts> texts;  // not moved once made
  for (std::size_t b = 0; b < blocks; ++b) texts.emplace_back(code_slots, n, most_rows, progress);
  // The chunks of each block, its thread's alone until the block is finished.
  std::vector<std::vector<std::size_t>> chunks_of(blocks);
  const auto evaluate_block = [&](std::size_t b) {
    std::size_t rows = 0;
    while (rows + chunk_rows <= share) {
      const std::size_t chunk = next_chunk.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) break;
      const auto [begin, end] = rows_of(chunk);
      evaluate_rows(begin, end, texts[b]);
      chunks_of[b].push_back(chunk);
      rows += end - begin;
    }
    texts[b].finish();
    progress.step();
  };
  TextStrs strs(blocks);
  py::array text_cells = TextStrs::empty_cells(n);
  const auto fill = [&](std::size_t b) {
    for (const std::size_t chunk : chunks_of[b]) {
      const auto [begin, end] = rows_of(chunk);
      strs.fill(text_cells, code_slots, n, b, begin, end);
    }
  };
  if (blocks == 1) {
    {
      py::gil_scoped_release unlocked;
      evaluate_block(0);
    }
    strs.make(texts);
    fill(0);
  } else {
    // The cells of a block that has finished are filled while the others
    // go on.
    std::vector<std::jthread> workers;
    for (std::size_t b = 0; b < blocks; ++b) workers.emplace_back(evaluate_block, b);
    std::vector<bool> filled(blocks, false);
    std::vector<bool> finished(blocks, false);
    for (std::size_t left = blocks; left > 0;) {
      const std::uint64_t steps = progress.steps.load(std::memory_order_acquire);
      for (std::size_t b = 0; b < blocks; ++b) finished[b] = texts[b].finished();
      strs.make(texts);
      for (std::size_t b = 0; b < blocks; ++b) {
        if (finished[b] && !filled[b]) {
          fill(b);
          filled[b] = true;
          --left;
        }
      }
      if (left == 0) break;
      py::gil_scoped_release unlocked;
      progress.steps.wait(steps, std::memory_order_acquire);
    }
  }
  return py::make_tuple(values, with_uncertainty ? py::object(sd_values) : py::none(), text_cells);
}

// Collects the eyes of a table and the label of each: the cell of the label
// column, or "row N" when the table has no such column (a problem when the
// column is required).
class EyeArrays final : public batch::TableVisitor {
 public:
  EyeArrays(std::string label_column, bool required)
      : label_column_(std::move(label_column)), required_(required) {}

  std::string header(const batch::CsvRecord& header) override {
    for (std::size_t i = 0; i < header.field_count(); ++i) {
      if (header.field(i) == label_column_) {
        label_ = i;
        return {};
      }
    }
    return required_ ? "no column " + label_column_ + " to name the eyes by" : std::string();
  }

  void eye(const batch::CsvRecord& record, std::uint64_t row, const EyeInput& eye,
           std::string_view pupil) override {
    c40.push_back(eye.summary.c40);
    hoa.push_back(eye.summary.hoa);
    pupil_diameter.push_back(eye.summary.pupil_diameter);
    light.push_back(static_cast<std::uint8_t>(eye.light));
    labels.push_back(label_ ? std::string(record.field(*label_)) : "row " + std::to_string(row));
    pupils.emplace_back(pupil);
  }

  std::vector<std::string> labels;
  std::vector<std::string> pupils;  // each eye's pupil of --pupil, as written, or empty
  std::vector<float> c40, hoa, pupil_diameter;
  std::vector<std::uint8_t> light;

 private:
  std::string label_column_;
  bool required_;
  std::optional<std::size_t> label_;
};

template <typename T>
py::array_t<T> array_of(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The batch tool's reading of the table on the descriptor `input`, its
// messages written to the descriptor `errors`: (its exit status, the label
// of each eye that passes the checks, and their c40, hoa, pupil diameter
// and light code arrays, and the pupil of --pupil that each eye of a
// Zernike table was derived at, as written, or "").
py::tuple read_table(const batch::BatchOptions& options, int input, int errors,
                     std::string label_column, bool label_required) {
  DescriptorSource source(input);
  DescriptorSink messages(errors);
  EyeArrays eyes(std::move(label_column), label_required);
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = batch::read_table(options, source, eyes, messages);
  }
  return py::make_tuple(status, eyes.labels, array_of(eyes.c40), array_of(eyes.hoa),
                        array_of(eyes.pupil_diameter), array_of(eyes.light), eyes.pupils);
}

}  // namespace

void bind_frames(py::module_& m) {
  m.def("frame_columns", &frame_columns,
        "The positions among `names` of the columns that talvore-batch reads, by their names "
        "there; ValueError with its text for a header it refuses.",
        py::arg("names"), py::arg("have_default_light"),
        py::arg("mapping") = std::vector<std::pair<std::string, std::string>>{},
        py::arg("have_measured_pupil") = false, py::arg("have_pupils") = false,
        py::arg("order") = "ansi");
  m.def("evaluate_frame", &evaluate_frame,
        "Each row of the columns checked and evaluated as talvore-batch does: (results, sd "
        "results or None, the rows' errors, flags and warnings as three rows of str cells).",
        py::arg("columns"), py::arg("count"), py::arg("default_light"),
        py::arg("with_uncertainty"));
  m.def("read_table", &read_table,
        "The eyes of the table on the descriptor `input` that pass talvore-batch's checks, its "
        "messages on `errors`: (status, labels, c40, hoa, pupil_diameter, light, pupils); each "
        "label the eye's cell in `label_column`, or \"row N\" without one; each pupil that of "
        "--pupil a Zernike table's eye was derived at, or \"\".",
        py::arg("options"), py::arg("input"), py::arg("errors"), py::arg("label_column"),
        py::arg("label_required"));
}

}  // namespace talvore::python
