#include "platform/text/number.h"

#include <double-conversion/fast-dtoa.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The decimal point position p of 0.d1...dn x 10^p for which plain notation is used.
constexpr int PLAIN_FIRST = -3;
constexpr int PLAIN_LAST = 15;

// Room for the longest text: a sign, 17 digits, "0.000" or an exponent.
constexpr std::size_t MAX_TEXT = 32;

// The shortest digits nearest the value of a finite, positive `value`, from
// double-conversion's Grisu3 (FastDtoa in shortest mode): value = digits x
// 10^(point - count). Nothing when Grisu3 cannot settle them; such a value is
// written as printf's "%.17g" writes it, so the text of every value is settled by
// that one rule.
struct Digits {
  char text[double_conversion::kFastDtoaMaximalLength + 1];
  int count;
  int point;
};

std::optional<Digits> shortest_digits(double value) {
  // One object on every path, so that it is built in the caller's place: a copy,
  // read as wider words right after the library's byte stores, costs a stall.
  std::optional<Digits> digits(std::in_place);
  if (!double_conversion::FastDtoa(
          value, double_conversion::FAST_DTOA_SHORTEST, 0,
          double_conversion::Vector<char>(digits->text, static_cast<int>(sizeof digits->text)),
          &digits->count, &digits->point)) {
    digits.reset();
  }
  return digits;
}

// Writes the text of a finite, non-zero, positive `value` at `out`; returns its end.
char* write_magnitude(char* out, double value) {
  const std::optional<Digits> shortest = shortest_digits(value);
  if (!shortest) return out + std::snprintf(out, MAX_TEXT - 1, "%.17g", value);
  const char* digits = shortest->text;
  const int count = shortest->count;
  const int point = shortest->point;
  const int exponent = point - 1;  // of the first digit, for exponent notation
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
  // Written in place: through a buffer, the append is a call to memcpy for a few bytes.
  const std::size_t size = out.size();
  out.resize(size + MAX_TEXT);
  out.resize(static_cast<std::size_t>(write_float(out.data() + size, value) - out.data()));
}
