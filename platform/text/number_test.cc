#include "platform/text/number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace {

TEST(FloatText, NotationFollowsThePointPosition) {
  struct Row {
    double value;
    std::string_view text;
  };
  const Row rows[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {0.84320536, "0.84320536"},
      {0.05, "0.05"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},  // the smallest point position in plain notation
      {0.00012345, "0.00012345"},
      {0.00001, "1.0e-5"},  // one place further: exponent notation
      {0.000099, "9.9e-5"},
      {1e14, "100000000000000.0"},
      {999999999999999.9, "999999999999999.9"},  // still below 1e15
      {1e15, "1.0e+15"},
      {1.5e16, "1.5e+16"},
      {1e20, "1.0e+20"},
      {1.25e-7, "1.25e-7"},
      {1e22, "1.0e+22"},
      {5e-324, "5.0e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NaN"},  // the sign bit is written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(float_to_s(row.value), row.text);
  }
}

// Where the fast digit search cannot settle the shortest digits, the whole text
// is printf's "%.17g": no ".0", plain notation up to 17 digits, its own exponent.
TEST(FloatText, UnsettledDigitsFallBackToSeventeenSignificantDigits) {
  struct Row {
    uint64_t bits;
    std::string_view text;
  };
  const Row rows[] = {
      {0x44B52D02C7E14AF6, "9.9999999999999992e+22"},  // 1e23, right on the halfway point
      {0x42D3C63CC28CF7B8, "86968575341534.875"},      // shortest: 86968575341534.88
      {0x435CF7BA7AAD8107, "32614718568268828"},       // shortest: 3.2614718568268828e+16
      {0x3E1023EEB07B90AA, "9.394926520171631e-10"},   // shortest: 9.39492652017163e-10
      {0xDFA3E73635FF46A7, "-5.2120682265974005e+152"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    double value;
    std::memcpy(&value, &row.bits, sizeof value);
    EXPECT_EQ(float_to_s(value), row.text);
  }
}

TEST(FloatText, AppendKeepsWhatIsThere) {
  std::string out = "rate: ";
  append_float(out, 0.9);
  append_float(out, -2e-9);
  EXPECT_EQ(out, "rate: 0.9-2.0e-9");
}

double from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint64_t to_bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The samples file holds random and boundary values with the text that a
// separate implementation (Python's shortest repr digits) expects. A value
// whose shortest digits the fast search cannot settle has printf's "%.17g"
// text instead; that happens for well under one value in a hundred.
TEST(FloatText, AgreesWithASecondImplementationAndReadsBack) {
  std::ifstream samples(FLOAT_SAMPLES);
  ASSERT_TRUE(samples) << FLOAT_SAMPLES;
  std::string hex;
  std::string expected;
  int checked = 0;
  int mismatches = 0;
  int unsettled = 0;
  while (samples >> hex >> expected) {
    const double value = from_bits(std::strtoull(hex.c_str(), nullptr, 16));
    const std::string text = float_to_s(value);
    ++checked;
    char seventeen_digits[32];
    std::snprintf(seventeen_digits, sizeof seventeen_digits, "%.17g", value);
    if (text != expected && text == seventeen_digits) {
      ++unsettled;
    } else if (text != expected && ++mismatches <= 10) {
      ADD_FAILURE() << hex << ": " << text << " expected " << expected;
    }
    if (std::isnan(value)) continue;
    const double read_back = std::strtod(text.c_str(), nullptr);
    if (to_bits(read_back) != to_bits(value) && ++mismatches <= 10) {
      ADD_FAILURE() << hex << ": " << text << " reads back as another value";
    }
  }
  EXPECT_GT(checked, 100000);
  EXPECT_EQ(mismatches, 0);
  EXPECT_LT(unsettled, checked / 100);
}

// The significant digits of a decimal text, in either notation, and the position
// p of its point, as in 0.d1...dn x 10^p: a comparison of digits that no
// notation rule takes part in.
std::pair<std::string, int> significand(std::string_view text) {
  std::string digits;
  int point = 0;
  bool after_point = false;
  std::size_t at = 0;
  for (; at < text.size() && text[at] != 'e'; ++at) {
    const char c = text[at];
    if (c == '.') after_point = true;
    if (c < '0' || c > '9') continue;
    if (digits.empty() && c == '0') {
      if (after_point) --point;
      continue;
    }
    digits += c;
    if (!after_point) ++point;
  }
  if (at < text.size()) point += std::stoi(std::string(text.substr(at + 1)));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return {digits, point};
}

// std::to_chars gives the shortest digits nearest the value as well, by another
// method; wherever the fast search settles the digits, both agree.
TEST(FloatText, DigitsAgreeWithToChars) {
  std::mt19937_64 random(2024);
  constexpr int COUNT = 200000;
  int unsettled = 0;
  int mismatches = 0;
  for (int i = 0; i < COUNT; ++i) {
    const double value = from_bits(random());
    if (!std::isfinite(value)) continue;
    const std::string text = float_to_s(value);
    char shortest[32];
    const char* end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific)
            .ptr;
    if (significand(text) == significand(std::string_view(shortest, end - shortest))) continue;
    char seventeen_digits[32];
    std::snprintf(seventeen_digits, sizeof seventeen_digits, "%.17g", value);
    if (text == seventeen_digits) {
      ++unsettled;
      continue;
    }
    if (++mismatches <= 10) {
      ADD_FAILURE() << text << " against " << std::string_view(shortest, end - shortest);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LT(unsettled, COUNT / 100);
}

}  // namespace
