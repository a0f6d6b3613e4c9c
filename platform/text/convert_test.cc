/*
 * Runs the three text-to-number readers over tables of texts and compares the result, or the
 * error, with what each row expects. Accepted texts are checked by value, refused ones by
 * exception type and full message. The tests share no state, and SCOPED_TRACE adds the current
 * text to a failure so the row can be found.
 */
#include "platform/text/convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/exception.h"

namespace {

using ::testing::ThrowsMessage;

TEST(TextConvert, Int32ReadsDecimalWithBlanksAround) {
  struct Row {
    std::string_view text;
    int32_t value;
  };
  const Row rows[] = {
      {"0", 0},
      {"42", 42},
      {" 2 ", 2},
      {"\t\n\v\f\r 7\r\n", 7},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-0", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(to_i32(row.text), row.value);
  }
}

TEST(TextConvert, Int32RefusesAnythingElse) {
  // The literal with the no-break space is split because a hex escape takes in each hex digit that
  // follows: "\xA01" would be one oversized escape.
  const std::string_view rows[] = {
      "",
      " ",
      "+",
      "-",
      "abc",
      "1e-1",
      "1.0",
      "1_000",
      "0x10",
      "12x",
      "- 5",
      "+-5",
      "1 2",
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "\xC2\xA0"
      "1",  // a no-break space is not ASCII white space
  };
  for (std::string_view text : rows) {
    SCOPED_TRACE(text);
    // The matcher compares the whole message, so the refused text must come back with its blanks
    // and bytes unchanged.
    EXPECT_THAT([&] { (void)to_i32(text); },
                ThrowsMessage<ArgumentError>("Invalid Int32: " + std::string(text)));
  }
  // The explicit length keeps the NUL in the view; made from the bare literal, the view would hold
  // just a valid "1".
  EXPECT_THROW((void)to_i32(std::string_view("1\0", 2)), ArgumentError);  // what() ends at the NUL
}

TEST(TextConvert, Int64CoversItsRange) {
  EXPECT_EQ(to_i64(" 9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(to_i64("-9223372036854775808 "), std::numeric_limits<int64_t>::min());
  // One above the 32-bit maximum, so a detour through int32_t would show here.
  EXPECT_EQ(to_i64("2147483648"), 2147483648);
  for (std::string_view text : {"9223372036854775808", "-9223372036854775809", "", "1.5"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT([&] { (void)to_i64(text); },
                ThrowsMessage<ArgumentError>("Invalid Int64: " + std::string(text)));
  }
}

TEST(TextConvert, Float64ReadsWhatStrtodReads) {
  struct Row {
    std::string_view text;
    double value;
  };
  const Row rows[] = {
      {"0.84320536", 0.84320536},
      {"1e-1", 0.1},
      {" 1.5 ", 1.5},
      {"\t-2\n", -2.0},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"100", 100.0},
      {"1E20", 1e20},
      {"0x1p4", 16.0},
      {"0X1.8P1", 3.0},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-Infinity", -std::numeric_limits<double>::infinity()},
      {"1e999", std::numeric_limits<double>::infinity()},  // overflow is no error
      {"1e-999", 0.0},
      {"4e-320", 4e-320},  // a subnormal, as strtod gives it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Equality is exact, with no tolerance: the reader must round to the same double as the
    // compiler does for the literal.
    EXPECT_EQ(to_f64(row.text), row.value);
  }
  // These stay out of the table because NaN equals nothing, itself included, and -0.0 equals 0.0,
  // which would hide a lost sign.
  EXPECT_TRUE(std::isnan(to_f64("nan")));
  EXPECT_TRUE(std::isnan(to_f64(" NaN(123) ")));
  EXPECT_TRUE(std::signbit(to_f64("-0.0")));
}

TEST(TextConvert, Float64RefusesTextAroundTheNumber) {
  // Several rows begin with a readable number: "1e" leaves "e" after the 1, and "0x" leaves "x"
  // after the 0.
  const std::string_view rows[] = {
      "",          " ", "abc", "1,5", "1.5x", "1.5 x", "- 1", "e5", ".", "0x", "1e",
      "1\xC2\xA0",  // only ASCII white space may follow
  };
  for (std::string_view text : rows) {
    SCOPED_TRACE(text);
    EXPECT_THAT([&] { (void)to_f64(text); },
                ThrowsMessage<ArgumentError>("Invalid Float64: " + std::string(text)));
  }
  EXPECT_THROW((void)to_f64(std::string_view("1\0", 2)), ArgumentError);
}

}  // namespace
