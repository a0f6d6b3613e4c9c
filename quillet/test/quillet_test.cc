// quillet's operations, and one whole run of the program into a pipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/exception.h"
#include "platform/runtime/child_process.h"
#include "quillet/array_last.h"

namespace {

TEST(Quillet, IndexAndLastGiveTheOneRange) {
  const Quillet::InclusiveRange whole{1, 100};
  ASSERT_EQ(Quillet::ARY().size(), 1u);
  EXPECT_EQ(Quillet::index(), whole);
  EXPECT_EQ(Quillet::last(), whole);
  const std::vector<int> empty;
  EXPECT_THAT([&] { (void)Quillet::last_of(empty); },
              testing::ThrowsMessage<IndexError>(testing::StrEq("Index out of bounds")));
}

// About 14 seconds: 2 s of warm-up and 5 s of measuring per entry.
TEST(Quillet, WholeRunIntoAPipeWritesOnlyTheFinalTable) {
  auto result = ChildProcess::run(QUILLET_PATH, {}, "", {.time_limit = std::chrono::seconds(40)});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  std::vector<std::string> lines;
  std::istringstream stream(result.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
#ifndef __OPTIMIZE__
  ASSERT_EQ(lines.size(), 3u) << result.out;
  EXPECT_THAT(lines[0], testing::StartsWith("Warning: "));
  lines.erase(lines.begin());
#endif
  ASSERT_EQ(lines.size(), 2u) << result.out;
  const std::string figures = " [ 0-9.]{6}[ kMG] \\([ 0-9.]{6}(s |ms|µs|ns)\\) \\(±[ 0-9.]{5}%\\) ";
  const std::string comparison = "( {6}fastest|[ 0-9.]{5}× slower)";
  EXPECT_THAT(lines[0], testing::ContainsRegex("^Array#\\[-1\\]" + figures + comparison + "$"));
  EXPECT_THAT(lines[1], testing::ContainsRegex("^Array#last" + figures + comparison + "$"));
  // The comparison is against the faster entry, so at least one reads "fastest".
  EXPECT_TRUE(lines[0].ends_with("fastest") || lines[1].ends_with("fastest")) << result.out;
}

}  // namespace
