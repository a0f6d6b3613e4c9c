/*
 * Exercises the exception types through the message, class name and backtrace they report, and the
 * unwrapping of an optional that may be empty. The tests share no state. One throws through a
 * helper function kept out of line, then looks for that function's name among the captured frames.
 */
#include "platform/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Outside the anonymous namespace so that its symbol is exported and can be named.
[[gnu::noinline]] void raise_index_error() { throw IndexError(); }

namespace {

TEST(Exception, KindsCarryTheirMessageAndName) {
  struct Row {
    // A reference keeps the object's own type; a copy into an Exception would be sliced, and
    // class_name() would then answer for the base.
    const Exception& exception;
    std::string_view message;
    std::string_view class_name;
  };
  const Exception plain;
  const ArgumentError argument("Invalid Int32: x");
  const IndexError index;
  const NilAssertionError nil;
  const KeyError key("Missing hash key: \"gzip\"");
  const Row rows[] = {
      {plain, "", "Exception"},
      {argument, "Invalid Int32: x", "ArgumentError"},
      {index, "Index out of bounds", "IndexError"},
      {nil, "Nil assertion failed", "NilAssertionError"},
      {key, "Missing hash key: \"gzip\"", "KeyError"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.class_name);
    EXPECT_EQ(row.exception.what(), row.message);
    EXPECT_EQ(row.exception.class_name(), row.class_name);
    EXPECT_EQ(exception_class_name(row.exception), row.class_name);
  }
}

TEST(Exception, StandardExceptionsReportTheirTypeName) {
  // This type does not derive from Exception, so its name cannot come from a class_name()
  // override.
  EXPECT_EQ(exception_class_name(std::out_of_range("x")), "std::out_of_range");
}

TEST(Exception, CapturesTheRaisingFrames) {
  try {
    raise_index_error();
    // Reached only if the call above returns without throwing.
    FAIL();
  } catch (const Exception& error) {
    ASSERT_GT(error.backtrace().size(), 0u);
    const auto frames = error.backtrace().frames();
    EXPECT_EQ(frames.size(), error.backtrace().size());
    EXPECT_THAT(frames, testing::Contains(testing::HasSubstr("raise_index_error")));
  }
}

TEST(Exception, NotNilThrowsOnlyWhenEmpty) {
  std::optional<int> some = 4;
  const std::optional<int> none;
  EXPECT_EQ(not_nil(some), 4);
  EXPECT_THAT([&] { (void)not_nil(none); },
              testing::ThrowsMessage<NilAssertionError>("Nil assertion failed"));
}

}  // namespace
