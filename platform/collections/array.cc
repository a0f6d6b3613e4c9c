#include "platform/collections/array.h"

#include "platform/exception.h"

std::size_t array_index(int64_t index, std::size_t size) {
  // Compare in the signed domain: a vector never holds more than INT64_MAX elements.
  const auto length = static_cast<int64_t>(size);
  const int64_t position = index < 0 ? length + index : index;
  if (position < 0 || position >= length) throw IndexError();
  return static_cast<std::size_t>(position);
}
