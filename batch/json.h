// JSON text as the batch tool and the page's module write it: strings that
// are valid UTF-8 whatever bytes they are given, and objects and arrays
// written member by member into the caller's string, each minding its own
// commas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvore::batch {

// The UTF-8 sequence at the start of `text` (which is not empty): its
// length and whether it is valid. An invalid one is its maximal subpart: a
// lead byte and the continuation bytes that may follow it in a valid
// sequence, or one byte that begins none (Unicode's recommended practice
// for replacing ill-formed UTF-8).
struct Utf8Sequence {
  std::size_t length = 1;
  bool valid = true;
};
Utf8Sequence utf8_sequence(std::string_view text);

// Appends `text` as a JSON string, quotes included: a quote and a backslash
// escaped, control characters as escapes (\n, \r, \t, \u001f), valid UTF-8
// as it is, and each maximal subpart of an invalid sequence as one U+FFFD.
// Returns whether any was replaced.
bool append_json_string(std::string& out, std::string_view text);

// An object: "{" when made, "}" at `close()`, a comma before each member
// after the first.
class JsonObject {
 public:
  explicit JsonObject(std::string& out);
  // An object whose opening and first members are in `out` already (none
  // when `empty`), written on from there: rows that share their first
  // members copy them instead of writing them again.
  static JsonObject resumed(std::string& out, bool empty);
  bool empty() const { return empty_; }

  // The member's name; the caller appends its value to the string returned.
  std::string& key(std::string_view name);
  // The shortest text that reads back as the same single; null when it is
  // not finite, since JSON has neither infinities nor not-a-numbers.
  void number(std::string_view name, float value);
  void integer(std::string_view name, std::int64_t value);
  // Returns whether the text needed a U+FFFD (see append_json_string).
  bool text(std::string_view name, std::string_view value);
  void null(std::string_view name);
  void close();

 private:
  JsonObject(std::string& out, bool empty) : out_(out), empty_(empty) {}

  std::string& out_;
  bool empty_ = true;
};

// An array of objects: "[" when made, "]" at `close()`.
class JsonArray {
 public:
  explicit JsonArray(std::string& out);
  // Opens the next element.
  JsonObject object();
  void close();

 private:
  std::string& out_;
  bool empty_ = true;
};

}  // namespace talvore::batch
