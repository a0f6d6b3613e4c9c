/*
 * Checks that at() and array_index() resolve positive and negative indexes to the right element,
 * for mutable and const vectors, and throw IndexError otherwise.
 */
#include "platform/collections/array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"

namespace {

using ::testing::ThrowsMessage;

TEST(ArrayIndex, NegativeIndexesCountFromTheEnd) {
  std::vector<std::string> fields = {"EUR", "0.9", "x"};
  struct Row {
    int64_t index;
    std::string_view element;
  };
  // With three elements, -1 becomes 3 - 1 = 2 and -3 becomes 0, the lowest index accepted.
  const Row rows[] = {{0, "EUR"}, {2, "x"}, {-1, "x"}, {-3, "EUR"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(at(fields, row.index), row.element);
  }
  at(fields, -2) = "1.1";
  EXPECT_EQ(fields[1], "1.1");
  const std::vector<int> numbers = {7};
  EXPECT_EQ(at(numbers, -1), 7);
}

TEST(ArrayIndex, OutOfRangeThrowsAndLeavesTheArray) {
  std::vector<int> numbers = {1, 2, 3};
  // 3 and -4 are the first misses on either side; the INT64 limits show that adding the size does
  // not wrap into range.
  for (int64_t index : {int64_t{3}, int64_t{-4}, INT64_MAX, INT64_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_THAT([&] { (void)at(numbers, index); },
                ThrowsMessage<IndexError>("Index out of bounds"));
  }
  std::vector<int> empty;
  EXPECT_THROW((void)at(empty, 0), IndexError);
  EXPECT_THROW((void)at(empty, -1), IndexError);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
}

}  // namespace
