#include "platform/text/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Unicode, UpcaseUsesTheFullMapping) {
  struct Row {
    std::string_view text;
    std::string_view upper;
  };
  const Row rows[] = {
      {"", ""},
      {"eur - 0.9", "EUR - 0.9"},
      {"straße", "STRASSE"},
      {"ß€", "SS€"},
      {"ŉ", "ʼN"},  // one character, two upper-case ones
      {"ﬃ", "FFI"},
      {"éçø", "ÉÇØ"},
      {"ıi", "II"},  // no Turkish dotted I: the mapping is locale-independent
      {"ǅ", "Ǆ"},
      {"日本", "日本"},
      {"𐐨", "𐐀"},  // outside the Basic Multilingual Plane
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},  // invalid bytes are copied, the rest mapped
      {"\xC3\xA9\xC3", "\xC3\x89\xC3"},
      {"\xE2\x82"
       "ß",
       "\xE2\x82"
       "SS"},
      {"\xED\xA0\x80x", "\xED\xA0\x80X"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.upper);
    EXPECT_EQ(upcase(row.text), row.upper);
  }
}

TEST(Unicode, UpcaseGrowsLongTextsBeyondTheFirstGuess) {
  // "ΐ" (2 bytes) becomes three characters of 6 bytes: three times its length.
  std::string text;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    text += "ΐ";
    expected += "\u0399\u0308\u0301";
  }
  EXPECT_EQ(upcase(text), expected);
}

TEST(Unicode, CharCountCountsCodePoints) {
  struct Row {
    std::string_view text;
    std::size_t count;
  };
  const Row rows[] = {
      {"", 0},         {"EUR", 3},
      {"SS€", 3},      {"EURO", 4},
      {"é", 1},        {"e\xCC\x81", 2},  // a combining accent is a code point of its own
      {"😀", 1},        {"\xFF", 1},       // each invalid byte counts as one
      {"\xE2\x82", 2}, {"\xE2\x82\xAC\xE2", 2},
      {"\xC0\xAF", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(char_count(row.text), row.count);
  }
}

}  // namespace
