// What pennarow times: two ways of writing the numbers 0 to N-1 one after the
// other into one text, 488 890 bytes for N = 100000.
//
//   Pennarow::concat() == Pennarow::build();   // "01234567891011...99999"
//   Pennarow::run();                            // the processor-time table
#pragma once

#include <cstdint>
#include <string>

namespace Pennarow {

// The number of counter values, 0 to N-1.
inline constexpr int32_t N = 100000;

// Joins the text so far with the text of each number in turn: a new text for
// every number and a new text of the combined length at every step, into which
// both sides are copied. The first step keeps the text of "0" as it is.
[[nodiscard]] std::string concat();

// Writes the digits of every number straight into one builder of 64 bytes'
// initial capacity, and takes its buffer, shrunk to size, as the text.
[[nodiscard]] std::string build();

// The program: times one call of each with the processor-time runner.
void run();

}  // namespace Pennarow
