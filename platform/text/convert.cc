#include "platform/text/convert.h"

#include <locale.h>
#include <stdlib.h>

#include <limits>
#include <string>

#include "platform/exception.h"

namespace {

// ASCII white space, as the C locale's isspace() has it.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void fail(std::string_view kind, std::string_view text) {
  std::string message = "Invalid ";
  message += kind;
  message += ": ";
  message += text;
  throw ArgumentError(message);
}

// The integer in `text`, within [Min, Max]; accumulated as a negative number so
// that the most negative value needs no special case.
template <typename Int>
Int parse_integer(std::string_view text, std::string_view kind) {
  std::string_view rest = trim_end(text);
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) fail(kind, text);
  constexpr Int MIN = std::numeric_limits<Int>::min();
  Int value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') fail(kind, text);
    const Int digit = c - '0';
    if (value < (MIN + digit) / 10) fail(kind, text);
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == MIN) fail(kind, text);
  return -value;
}

locale_t c_locale() {
  // Made once and kept for the process: strtod_l only reads it.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

int32_t to_i32(std::string_view text) { return parse_integer<int32_t>(text, "Int32"); }

int64_t to_i64(std::string_view text) { return parse_integer<int64_t>(text, "Int64"); }

double to_f64(std::string_view text) {
  // strtod needs a terminated text; an embedded NUL then ends the number and,
  // not being white space, makes the text invalid.
  const std::string terminated(text);
  const char* start = terminated.c_str();
  char* end = nullptr;
  const double value = strtod_l(start, &end, c_locale());
  if (end == start) fail("Float64", text);
  for (const char* cursor = end; cursor != start + terminated.size(); ++cursor) {
    if (!is_blank(*cursor)) fail("Float64", text);
  }
  return value;
}
