// What quillet times: two ways of taking the last element of a one-element
// array, by index -1 and by the array's last-element operation.
//
//   Quillet::index();   // {1, 100}
//   Quillet::last();    // {1, 100}
//   Quillet::run();     // the 14-second comparison table on standard output
#pragma once

#include <cstdint>
#include <vector>

#include "platform/exception.h"

namespace Quillet {

// The integers from `first` to `last`, both included; the range itself, not its numbers.
struct InclusiveRange {
  int32_t first;
  int32_t last;
  friend bool operator==(const InclusiveRange&, const InclusiveRange&) = default;
};

// The one constant array: a single element, the range 1 to 100. Created on
// first use, never changed.
[[nodiscard]] const std::vector<InclusiveRange>& ARY();

// The element of ARY at index -1.
[[nodiscard]] InclusiveRange index();

// The last element of ARY through last_of().
[[nodiscard]] InclusiveRange last();

// The last element of `array`. Throws IndexError "Index out of bounds" when it
// is empty.
template <typename T>
[[nodiscard]] const T& last_of(const std::vector<T>& array) {
  if (array.empty()) throw IndexError();
  return array[array.size() - 1];
}

// The program: warning line in a build without optimisation, then the two
// entries warmed up for 2 s and measured for 5 s each, then the table. On a
// terminal the table is redrawn after each entry.
void run();

}  // namespace Quillet
