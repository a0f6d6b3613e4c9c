// Text of numbers. Integers need no helper (std::to_string, std::to_chars); a
// 64-bit float is written in the system's own notation:
//
//   float_to_s(0.84320536);   // "0.84320536"
//   float_to_s(100.0);        // "100.0"
//   float_to_s(1e20);         // "1.0e+20"
//   float_to_s(0.00001);      // "1.0e-5"
//   float_to_s(-0.0);         // "-0.0"
//
// The digits are the shortest that read back to the same float, nearest the
// exact value, as Grisu3 finds them (double-conversion's FastDtoa). With the value written as 0.d1...dn times
// ten to the power p, plain notation is used for p from -3 to 15 (0.0001 up to
// but not including 1e15), exponent notation otherwise. For the few values
// (about one in 200) on which Grisu3 gives up, the text is printf's "%.17g":
// float_to_s(1e23) is "9.9999999999999992e+22". A minus sign leads whenever
// the sign bit is set, NaN included ("-NaN"). Infinities are "Infinity" and
// "-Infinity".
#pragma once

#include <string>

// The text of `value`. Never throws except std::bad_alloc.
[[nodiscard]] std::string float_to_s(double value);

// Appends the text of `value` to `out`.
void append_float(std::string& out, double value);
