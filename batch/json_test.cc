#include "batch/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

TEST(JsonWriting, EscapesQuotesBackslashesAndControlCharacters) {
  std::string out;
  append_json_string(out, std::string_view("a\"b\\c\n\r\t\x01\x1f\x7f\xC3\xA9", 13));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"");
}

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD: the
// Unicode standard's own example first, then one case per way to go wrong.
TEST(JsonWriting, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string_view text;
    std::string_view written;  // between the quotes; "~" stands for U+FFFD
  };
  // clang-format off
  const Case cases[] = {
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a~~~b~c~~d"},
      {"M\xFCller", "M~ller"},                 // a cp1252 letter
      {"\xC0\xAF", "~~"},                     // an overlong form: no valid lead
      {"\xE0\x80\x80", "~~~"},                // overlong after a valid lead
      {"\xED\xA0\x80", "~~~"},                // a surrogate
      {"\xF4\x90\x80\x80", "~~~~"},           // beyond U+10FFFF
      {"\xF5\x80", "~~"},                     // a lead of nothing
      {"x\xE2\x82", "x~"},                    // cut short at the end
      {"\xE2\x82x", "~x"},                    // cut short before ASCII
      {"\xF0\x9F\x98", "~"},                  // three of four bytes
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(append_json_string(out, c.text)) << c.written;
    std::string want = "\"";
    for (const char w : c.written)
      want += w == '~' ? std::string("\xEF\xBF\xBD") : std::string(1, w);
    EXPECT_EQ(out, want + "\"") << c.written;
  }
  // Valid sequences of every length stay as they are.
  const std::string_view valid =
      "\x7F\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  std::string out;
  EXPECT_FALSE(append_json_string(out, valid));
  EXPECT_EQ(out, "\"" + std::string(valid) + "\"");
}

// Members and elements are separated by commas however they nest, and an
// object or array without any is "{}" or "[]".
TEST(JsonWriting, ObjectsAndArraysPlaceTheirOwnCommas) {
  std::string out;
  JsonObject object(out);
  object.integer("a", -12);
  object.text("b", "x");
  object.null("c");
  JsonArray list(object.key("d"));
  list.object().close();
  JsonObject element = list.object();
  element.number("e", 0.5f);
  element.integer("f", 0);
  element.close();
  list.close();
  JsonArray empty(object.key("g"));
  empty.close();
  object.close();
  EXPECT_EQ(out, R"({"a":-12,"b":"x","c":null,"d":[{},{"e":0.5,"f":0}],"g":[]})");
}

TEST(JsonWriting, NumbersInTheShortestFormAndNullWhenNotFinite) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0x1.99999ap-4f, "0.1"},
      {-0x1.2p+1f, "-2.25"},
      {0x1p-149f, "1e-45"},
      {0.0f, "0"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
      {-std::nanf(""), "null"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    JsonObject object(out);
    object.number("v", value);
    object.close();
    EXPECT_EQ(out, "{\"v\":" + text + "}") << value;
  }
}

}  // namespace
}  // namespace talvore::batch
