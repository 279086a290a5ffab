// JSON text as the batch tool and the page's module write it: strings, and
// objects and arrays written member by member into the caller's string,
// each minding its own commas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvore::batch {

// Appends `text` as a JSON string, quotes included. Bytes from 0x80 up are
// copied as they are; control characters become escapes.
void append_json_string(std::string& out, std::string_view text);

// An object: "{" when made, "}" at `close()`, a comma before each member
// after the first.
class JsonObject {
 public:
  explicit JsonObject(std::string& out);

  // The member's name; the caller appends its value to the string returned.
  std::string& key(std::string_view name);
  // The shortest text that reads back as the same single; null when it is
  // not finite, since JSON has neither infinities nor not-a-numbers.
  void number(std::string_view name, float value);
  void integer(std::string_view name, std::int64_t value);
  void text(std::string_view name, std::string_view value);
  void null(std::string_view name);
  void close();

 private:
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
