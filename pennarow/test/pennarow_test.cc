// pennarow's two ways of building the text, and one run of the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pennarow/string_builder.h"
#include "pennarow/string_building.h"
#include "platform/runtime/child_process.h"

namespace {

TEST(Pennarow, ConcatAndBuildMakeTheSameText) {
  const std::string built = Pennarow::build();
  EXPECT_EQ(built.size(), 488890u);
  EXPECT_EQ(built.capacity(), built.size()) << "shrunk to size";
  EXPECT_THAT(built, testing::StartsWith("012345678910111213"));
  EXPECT_THAT(built, testing::EndsWith("999979999899999"));
  const std::string concatenated = Pennarow::concat();
  EXPECT_EQ(concatenated.size(), 488890u);
  EXPECT_TRUE(concatenated == built);  // not EXPECT_EQ: a failure would print half a megabyte
}

TEST(PennarowStringBuilder, GrowsOnlyWhenAWriteDoesNotFitKeepingTheText) {
  Pennarow::StringBuilder builder(4);
  struct Step {
    int32_t value;
    std::size_t size;
    std::size_t capacity;
  };
  const Step steps[] = {
      {1234, 4, 4},               // fills the buffer exactly: no growth yet
      {5, 5, 8},                  // full, so it doubles
      {-2147483647 - 1, 16, 16},  // doubling just fits
      {0, 17, 32},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    builder.write_int(step.value);
    EXPECT_EQ(builder.size(), step.size);
    EXPECT_EQ(builder.capacity(), step.capacity);
  }
  builder.write(std::string(50, 'x'));  // more than doubling gives: grows to fit
  EXPECT_EQ(builder.capacity(), 67u);
  builder.write_int(2147483647);
  std::string text = std::move(builder).to_s();
  EXPECT_EQ(text, "12345-21474836480" + std::string(50, 'x') + "2147483647");
  EXPECT_EQ(text.capacity(), text.size());
  EXPECT_EQ(builder.size(), 0u);
}

TEST(Pennarow, RunWritesTheHeaderAndTwoAlignedRows) {
  // concat alone takes seconds, half a minute in the sanitizer build.
  auto result = ChildProcess::run(PENNAROW_PATH, {}, "", {.time_limit = std::chrono::seconds(110)});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string figures =
      "  [0-9]+\\.[0-9]{6}   [0-9]+\\.[0-9]{6}   [0-9]+\\.[0-9]{6} \\(  [0-9]+\\.[0-9]{6}\\)\n";
  EXPECT_THAT(result.out,
              testing::MatchesRegex(" {12}       user     system      total        real\n"
                                    "String#\\+     " +
                                    figures + "String\\.build " + figures));
}

}  // namespace
