#include "talvore/batch/json.h"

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
