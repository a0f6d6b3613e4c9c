// Numbers read from text, for option values, ports and typed-in rates.
//
//   to_i32(" 42 ");      // 42
//   to_i32("1e-1");      // throws ArgumentError "Invalid Int32: 1e-1"
//   to_f64("0.9 ");      // 0.9
//   to_f64("1,5");       // throws ArgumentError "Invalid Float64: 1,5"
//
// Integers: the whole text is ASCII white space (blank, \t, \n, \v, \f, \r), an
// optional "+" or "-", one or more decimal digits, ASCII white space; no "_",
// no base prefix, and the value must fit the type.
// Floats: the text is read as strtod reads it in the C locale, whatever the
// process locale is: leading white space, an optional sign, then decimal digits
// with an optional point and exponent, or a hexadecimal, infinity or NaN form.
// After the number only ASCII white space may follow. Too large a magnitude
// gives an infinity and too small one zero or a subnormal, without error.
// Every failure message ends with the text exactly as given.
#pragma once

#include <cstdint>
#include <string_view>

// The signed 32-bit integer in `text`. Throws ArgumentError "Invalid Int32: " + text.
[[nodiscard]] int32_t to_i32(std::string_view text);

// The signed 64-bit integer in `text`. Throws ArgumentError "Invalid Int64: " + text.
[[nodiscard]] int64_t to_i64(std::string_view text);

// The 64-bit float in `text`. Throws ArgumentError "Invalid Float64: " + text.
[[nodiscard]] double to_f64(std::string_view text);
