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

TEST(PennarowStringBuilder, GrowsFromItsInitialCapacityKeepingTheText) {
  Pennarow::StringBuilder builder(4);
  EXPECT_EQ(builder.capacity(), 4u);
  builder.write_int(-2147483647 - 1);
  builder.write("|");
  builder.write_int(0);
  builder.write(std::string(40, 'x'));
  builder.write_int(2147483647);
  EXPECT_EQ(builder.size(), 63u);
  EXPECT_GE(builder.capacity(), 63u);
  std::string text = std::move(builder).to_s();
  EXPECT_EQ(text, "-2147483648|0" + std::string(40, 'x') + "2147483647");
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
