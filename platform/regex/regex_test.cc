/*
 * Checks Regex through its public calls: what each group reports, where a search starts, and what
 * a bad pattern, a failed search or a move does. Each test compiles its own patterns, so the tests
 * share no state and can run in any order.
 */
#include "platform/regex/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Group 1 needs a digit and group 2 does not, so "bytes=100-" matches with an empty second group
// while "bytes=-500" does not match.
constexpr std::string_view RANGE = "bytes=(\\d{1,})-(\\d{0,})";

TEST(Regex, RangePatternGroups) {
  struct Row {
    std::string_view subject;
    std::optional<std::string_view> first;  // absent: no match
    std::string_view last;
  };
  const Row rows[] = {
      {"bytes=0-99", "0", "99"},
      {"bytes=100-", "100", ""},
      {"bytes=0-5,10-20", "0", "5"},  // only the first match counts
      {"x bytes=7-8", "7", "8"},      // not anchored
      {"bytes=-500", std::nullopt, ""},
      {"bytes=a-1", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"bytes=\xff\xfe 1-2 bytes=3-4", "3", "4"},  // not UTF-8: still searched
      {"bytes=\xd9\xa3-1", std::nullopt, ""},      // an Arabic-Indic digit is no \d
  };
  const Regex range(RANGE);
  EXPECT_EQ(range.group_count(), 3u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    std::optional<Regex::MatchData> match = range.match(row.subject);
    // This has to stop the test on a mismatch: the lines below dereference `match`, and the
    // `continue` must skip only rows that expect no match.
    ASSERT_EQ(match.has_value(), row.first.has_value());
    if (!match) continue;
    EXPECT_EQ((*match)[1], row.first);
    EXPECT_EQ((*match)[2], row.last);
    EXPECT_TRUE((*match)[2].has_value());  // an empty group is still present
  }
}

TEST(Regex, GroupThatTookNoPartIsAbsent) {
  // Against "xb" the second alternative takes part, so group 1 is absent because its branch
  // failed, and group 3 because its optional "c" was not there.
  const Regex regex("(a)|(b)(c)?");
  std::optional<Regex::MatchData> match = regex.match("xb");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->size(), 4u);
  EXPECT_EQ((*match)[0], "b");
  EXPECT_EQ((*match)[1], std::nullopt);
  EXPECT_EQ((*match)[2], "b");
  EXPECT_EQ((*match)[3], std::nullopt);  // past the last group set
  EXPECT_EQ(match->begin(), 1u);
  EXPECT_EQ(match->end(), 2u);
  EXPECT_THROW((void)(*match)[4], IndexError);
}

TEST(Regex, SearchFromOffset) {
  const Regex regex("a\\d");
  constexpr std::string_view subject = "a1 a2";
  EXPECT_EQ((*regex.match(subject, 0))[0], "a1");
  EXPECT_EQ((*regex.match(subject, 1))[0], "a2");
  // Offsets count from the start of the subject, not from where the search began, hence 3 and not
  // 2.
  EXPECT_EQ(regex.match(subject, 1)->begin(), 3u);
  EXPECT_FALSE(regex.match(subject, 4));
  EXPECT_FALSE(regex.match(subject, 5));  // at the end: searched, nothing found
  EXPECT_FALSE(regex.match(subject, 6));  // past the end
  // "$" matches the empty text at offset 5, the subject's size, which shows that this offset is
  // still searched.
  EXPECT_TRUE(Regex("$").match(subject, 5));
  EXPECT_TRUE(regex.matches("xa9"));
}

TEST(Regex, BadPatternThrowsPcreText) {
  EXPECT_THAT([] { Regex("(ab"); },
              ThrowsMessage<ArgumentError>(HasSubstr("missing closing parenthesis at 3")));
  EXPECT_THAT([] { Regex("a{2,1}"); }, ThrowsMessage<ArgumentError>(HasSubstr("at ")));
}

TEST(Regex, FailedSearchThrowsPcreText) {
  // The nested repeats can split the 40 letters in exponentially many ways, and the final "b"
  // makes each of them fail, so the search reaches PCRE2's match limit.
  const Regex backtracking("(a+)+$");
  const std::string subject = std::string(40, 'a') + "b";
  EXPECT_THAT([&] { (void)backtracking.match(subject); },
              ThrowsMessage<Exception>(HasSubstr("pcre2_match: match limit exceeded")));
}

TEST(Regex, MovedRegexStillMatches) {
  Regex a("b+");
  Regex b(std::move(a));
  EXPECT_EQ((*b.match("abbc"))[0], "bb");
  Regex c("x");
  c = std::move(b);
  EXPECT_EQ(c.source(), "b+");
  EXPECT_TRUE(c.matches("b"));
}

}  // namespace
