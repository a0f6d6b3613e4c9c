// Indexing of growable arrays (std::vector) as the system indexes them: a
// negative index counts from the end, so -1 is the last element.
//
//   std::vector<std::string> fields = {"EUR", "0.9"};
//   at(fields, 1);     // "0.9"
//   at(fields, -2);    // "EUR"
//   at(fields, 2);     // throws IndexError "Index out of bounds"
//
// Reading never changes the array; there is no growth on write past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The position that `index` names in a sequence of `size` elements: `index`
// itself, or size + index for a negative one. Throws IndexError "Index out of
// bounds" when that position is outside 0...size-1.
[[nodiscard]] std::size_t array_index(int64_t index, std::size_t size);

// The element at `index` (see array_index). Throws IndexError "Index out of
// bounds" when there is none; the array is unchanged.
template <typename T>
[[nodiscard]] T& at(std::vector<T>& array, int64_t index) {
  return array[array_index(index, array.size())];
}
template <typename T>
[[nodiscard]] const T& at(const std::vector<T>& array, int64_t index) {
  return array[array_index(index, array.size())];
}
