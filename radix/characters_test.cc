/*
 * Checks the key tests that adding and finding share, calling them directly on short texts without
 * building a tree. Table rows run under SCOPED_TRACE with non-fatal expectations, so a failing row
 * names its texts and the rows after it still run.
 */
#include "radix/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The arguments are not interchangeable: ":id" against ":identifier" holds because the new segment
// is used up first, while the swapped pair leaves "entifier" over and fails.
TEST(RadixKeys, SameKeyLetsTheNewSegmentEndFirst) {
  struct Row {
    std::string_view new_key, existing;
    bool same;
  };
  const Row rows[] = {
      {":id", ":id", true},         {":id/x", ":id", true},  {":id", ":id/x", true},
      {":id", ":identifier", true}, {":name", ":id", false}, {":identifier", ":id", false},
      {":idx", ":id/x", false},     {":é", ":è", false},  // same lead byte, other letter
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.new_key) + " vs " + std::string(row.existing));
    EXPECT_EQ(Radix::same_key(row.new_key, row.existing), row.same);
  }
}

// For "c/def" and "c/xyz" the run is the single byte "c", so the text after "/" is not compared;
// ":x" and ":id" need only share their marker.
TEST(RadixKeys, SharedKeyComparesOnlyTheLeadingLiteralRun) {
  struct Row {
    std::string_view path, key;
    bool shared;
  };
  const Row rows[] = {
      {"new", "new", true},   {"newx", "new", true}, {"c/def", "c/xyz", true}, {":x", ":id", true},
      {"abc", "", true},      {"n", "new", false},   {"x", "/a", false},       {"/a", "x", false},
      {"new", "news", false}, {"n:w", "new", false},  // a marker in the path ends its run early
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " vs " + std::string(row.key));
    EXPECT_EQ(Radix::shared_key(row.path, row.key), row.shared);
  }
}

// A ":" at the start counts, hence 3 for ":id/x"; an offset equal to the text's size gives 0.
TEST(RadixKeys, ParamSizeRunsToTheNextSlash) {
  struct Row {
    std::string_view text;
    std::size_t at, size;
  };
  const Row rows[] = {
      {":id/x", 0, 3}, {"/x", 0, 0}, {"abc", 0, 3}, {"a/bc", 2, 2}, {"ab", 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Radix::detect_param_size(row.text, row.at), row.size);
  }
}

TEST(RadixKeys, MarkersAreSlashColonAndStar) {
  for (char c : std::string_view("/:*")) EXPECT_TRUE(Radix::check_markers(c)) << c;
  for (char c : std::string_view("a.-_%\\")) EXPECT_FALSE(Radix::check_markers(c)) << c;
}

}  // namespace
