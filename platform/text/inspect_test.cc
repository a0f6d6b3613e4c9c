#include "platform/text/inspect.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;

TEST(QuotedForm, EveryEscapeByteForByte) {
  struct Row {
    std::string text;
    std::string quoted;
  };
  const Row rows[] = {
      {"", R"("")"},
      {"Tobin Varellow (277)", R"q("Tobin Varellow (277)")q"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\x1B\f\n\r\t\v", R"("\b\e\f\n\r\t\v")"},
      {"#{x}", R"("\#{x}")"},
      {"a#b #", R"("a#b #")"},  // a "#" not followed by "{" stays
      {"##{", R"("#\#{")"},
      {"#\\{", R"("#\\{")"},
      {"{#}", R"("{#}")"},
      {"\0"s, R"("\u0000")"},
      {"\x01\x07\x1A\x1C\x1F", R"("\u0001\u0007\u001a\u001c\u001f")"},
      {"\x7F", R"("\u007f")"},
      {"\xC2\x80\xC2\x85\xC2\x9F", R"("\u0080\u0085\u009f")"},
      {"\xC2\xA0", "\"\xC2\xA0\""},  // U+00A0 is the first character shown as itself
      {"Dvořák, straße, €, 𝄞", "\"Dvořák, straße, €, 𝄞\""},
      {"\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},  // a noncharacter is still valid UTF-8
      {"\xFF", R"("\xFF")"},
      {"a\xC3", R"("a\xC3")"},        // cut off at the end
      {"\xC3(", R"("\xC3(")"},        // lead byte without its continuation
      {"\x80\xBF", R"("\x80\xBF")"},  // continuation bytes alone
      {"\xE2\x82", R"("\xE2\x82")"},  // a three-byte sequence cut short
      {"\xE2\x82"
       "A",
       R"("\xE2\x82A")"},
      {"\xC0\xAF", R"("\xC0\xAF")"},                  // overlong "/"
      {"\xE0\x80\xAF", R"("\xE0\x80\xAF")"},          // overlong three-byte form
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},          // a surrogate
      {"\xF4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},  // above U+10FFFF
      {"\xF5\x80", R"("\xF5\x80")"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98", "\"\xF0\x9F\x98\x80\\xF0\\x9F\\x98\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(inspect(row.text), row.quoted);
  }
}

TEST(QuotedForm, AppendKeepsWhatIsThere) {
  std::string out = "key: ";
  append_inspect(out, "EUR");
  append_inspect(out, "\n");
  EXPECT_EQ(out, R"(key: "EUR""\n")");
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the valid UTF-8 character at `at`, or 0: decoded by its lead
// byte's length, then re-encoded, so that overlong forms do not compare equal.
std::size_t valid_char_length(const std::string& bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = lead < 0x80       ? 1
                             : lead >> 5 == 6  ? 2
                             : lead >> 4 == 14 ? 3
                             : lead >> 3 == 30 ? 4
                                               : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  const std::size_t shortest = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  return shortest == length ? length : 0;
}

// Reverses the quoted form; nothing when `quoted` is not one. Each escape is
// only accepted in the spelling the quoted form must use.
std::optional<std::string> unquote(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    const auto c = static_cast<unsigned char>(quoted[i]);
    if (c < 0x20 || c == 0x7F || c == '"') return std::nullopt;  // must have been escaped
    if (c == '#' && quoted[i + 1] == '{') return std::nullopt;
    if (c >= 0x80) {  // must be a valid character from U+00A0 on
      const std::size_t length = valid_char_length(quoted, i);
      if (length == 0 || (c == 0xC2 && static_cast<unsigned char>(quoted[i + 1]) < 0xA0)) {
        return std::nullopt;
      }
      text.append(quoted, i, length);
      i += length - 1;
      continue;
    }
    if (c != '\\') {
      text += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= quoted.size()) return std::nullopt;
    const char e = quoted[++i];
    const std::string_view letters = "bef nrtv";
    const std::string_view codes = "\b\x1B\f \n\r\t\v";
    if (e == '"' || e == '\\') {
      text += e;
    } else if (e != ' ' && letters.find(e) != std::string_view::npos) {
      text += codes[letters.find(e)];
    } else if (e == '#' && quoted.compare(i + 1, 1, "{") == 0) {
      text += "#{";
      ++i;
    } else if (e == 'u' && i + 4 < quoted.size() && quoted.compare(i + 1, 2, "00") == 0) {
      const int high = hex_value(quoted[i + 3]);
      const int low = hex_value(quoted[i + 4]);
      if (high < 0 || low < 0 || std::isupper(quoted[i + 3]) || std::isupper(quoted[i + 4])) {
        return std::nullopt;
      }
      const int code = high * 16 + low;
      if (code < 0x80) {
        text += static_cast<char>(code);
      } else {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
      }
      i += 4;
    } else if (e == 'x' && i + 2 < quoted.size()) {
      const int high = hex_value(quoted[i + 1]);
      const int low = hex_value(quoted[i + 2]);
      if (high < 0 || low < 0 || std::islower(quoted[i + 1]) || std::islower(quoted[i + 2])) {
        return std::nullopt;
      }
      text += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

// Random texts drawn from the bytes that matter (escapes, "#{", UTF-8 pieces,
// stray bytes): the quoted form never holds a raw control or line break and
// always reads back to the same bytes.
TEST(QuotedForm, RandomTextsReadBackExactly) {
  const std::string pieces[] = {
      "a",
      "Z",
      " ",
      "#",
      "{",
      "}",
      "\"",
      "\\",
      "\n",
      "\x1B",
      "\0"s,
      "\x7F",
      "\xC2\x85",
      "\xC2\xA0",
      "\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xC2",
      "\xE2\x82",
      "\x80",
      "\xFF",
      "\xED\xA0\x80",
      "\xC0\xAF",
      "\xF4\x90\x80\x80",
      "u0041",
      "x41",
  };
  std::mt19937_64 random(20261221);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      if (round % 2 == 0) {
        text += pieces[piece(random)];
      } else {
        text += static_cast<char>(byte(random));
      }
    }
    const std::string quoted = inspect(text);
    const std::optional<std::string> back = unquote(quoted);
    ASSERT_TRUE(back.has_value()) << quoted;
    ASSERT_EQ(*back, text) << quoted;
  }
}

}  // namespace
