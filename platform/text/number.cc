#include "platform/text/number.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// The decimal point position p of 0.d1...dn x 10^p for which plain notation is used.
constexpr int PLAIN_FIRST = -3;
constexpr int PLAIN_LAST = 15;

// Room for the longest text: a sign, 17 digits, "0.000" or an exponent.
constexpr std::size_t MAX_TEXT = 32;

// Writes the text of a finite, non-zero, positive `value` at `out`; returns its end.
char* write_magnitude(char* out, double value) {
  // The scientific form carries the shortest round-trip digits: "d[.ddd]e±XX".
  char scientific[MAX_TEXT];
  auto [end, error] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific);
  (void)error;  // cannot fail: the buffer holds any double's shortest form
  char digits[20];
  int count = 0;
  const char* cursor = scientific;
  for (; *cursor != 'e'; ++cursor) {
    if (*cursor != '.') digits[count++] = *cursor;
  }
  int exponent = 0;
  std::from_chars(cursor + (cursor[1] == '+' ? 2 : 1), end, exponent);
  const int point = exponent + 1;

  if (point < PLAIN_FIRST || point > PLAIN_LAST) {
    *out++ = digits[0];
    *out++ = '.';
    if (count == 1) {
      *out++ = '0';
    } else {
      std::memcpy(out, digits + 1, count - 1);
      out += count - 1;
    }
    *out++ = 'e';
    if (exponent > 0) *out++ = '+';
    return std::to_chars(out, out + 8, exponent).ptr;
  }
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', -point);
    out += -point;
    std::memcpy(out, digits, count);
    return out + count;
  }
  if (point < count) {
    std::memcpy(out, digits, point);
    out += point;
    *out++ = '.';
    std::memcpy(out, digits + point, count - point);
    return out + (count - point);
  }
  std::memcpy(out, digits, count);
  out += count;
  std::memset(out, '0', point - count);
  out += point - count;
  *out++ = '.';
  *out++ = '0';
  return out;
}

char* write_float(char* out, double value) {
  if (std::signbit(value)) *out++ = '-';
  const double magnitude = std::fabs(value);
  auto copy = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(magnitude)) return copy("NaN");
  if (std::isinf(magnitude)) return copy("Infinity");
  if (magnitude == 0.0) return copy("0.0");
  return write_magnitude(out, magnitude);
}

}  // namespace

std::string float_to_s(double value) {
  char text[MAX_TEXT];
  return std::string(text, write_float(text, value));
}

void append_float(std::string& out, double value) {
  char text[MAX_TEXT];
  out.append(text, write_float(text, value));
}
