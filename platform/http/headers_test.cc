/*
 * Tests the header list through its public interface: lookup and order of repeated names,
 * replacing and erasing, refusal of malformed fields, and word search in values. Each test builds
 * its own objects, so none depends on another having run.
 */
#include "platform/http/headers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exception.h"

namespace {

using ::testing::ElementsAre;

TEST(HTTPHeaders, NamesIgnoreCaseAndRepeatedFieldsKeepOrder) {
  HTTP::Headers headers;
  headers.add("X-Tag", "a");
  headers.add("Host", "example");
  headers.add("x-tag", "b");
  EXPECT_EQ(headers.get("X-TAG"), "a");
  EXPECT_THAT(headers.values("x-Tag"), ElementsAre("a", "b"));
  EXPECT_EQ(headers.count("X-Tag"), 2u);
  EXPECT_FALSE(headers.get("Missing").has_value());
  // The inner catch checks the message, which EXPECT_THROW cannot do, and throws again so that the
  // outer check still sees the KeyError.
  EXPECT_THROW(
      {
        try {
          (void)headers.fetch("Sec-Websocket-Key");
        } catch (const KeyError& e) {
          EXPECT_STREQ(e.what(), "Missing hash key: \"Sec-Websocket-Key\"");
          throw;
        }
      },
      KeyError);
}

TEST(HTTPHeaders, SetReplacesEveryFieldInThePlaceOfTheFirst) {
  HTTP::Headers headers;
  headers.add("A", "1");
  headers.add("X", "2");
  headers.add("B", "3");
  headers.add("x", "4");
  // The second field under this name is spelled "x", so the replacement must also remove it while
  // B keeps its place.
  headers.set("X", "5");
  std::vector<std::string> seen;
  for (const auto& entry : headers) seen.push_back(entry.name + "=" + entry.value);
  EXPECT_THAT(seen, ElementsAre("A=1", "X=5", "B=3"));
  EXPECT_TRUE(headers.erase("a"));
  // The first call removed the only match, so a second one has nothing to report.
  EXPECT_FALSE(headers.erase("a"));
  seen.clear();
  for (const auto& entry : headers) seen.push_back(entry.name + "=" + entry.value);
  EXPECT_THAT(seen, ElementsAre("X=5", "B=3"));
  // Spare entries are reused: a cleared object reads as empty.
  headers.clear();
  EXPECT_TRUE(headers.empty());
  // Goes into an entry left over by clear(), so old text showing through would fail the checks
  // below.
  headers.add("C", "6");
  EXPECT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers.get("c"), "6");
}

TEST(HTTPHeaders, RefusesFieldsThatWouldBreakTheHeaderBlock) {
  HTTP::Headers headers;
  EXPECT_THROW(headers.add("X", "a\r\nSet-Cookie: b"), ArgumentError);
  EXPECT_THROW(headers.set("Bad:Name", "a"), ArgumentError);
  EXPECT_THROW(headers.add("", "a"), ArgumentError);
  // The explicit length 3 is needed: built from the literal alone, the view would stop before the
  // NUL.
  EXPECT_THROW(headers.add("X", std::string_view("a\0b", 3)), ArgumentError);
  // Every call above threw, and none may leave a partly added field behind.
  EXPECT_TRUE(headers.empty());
}

TEST(HTTPHeaders, WordTestNeedsBoundariesThatAreNotLettersOrDigits) {
  struct Row {
    std::string_view value;
    std::string_view word;
    bool found;
  };
  const Row rows[] = {
      {"gzip, deflate", "gzip", true},
      {"GZIP", "gzip", true},
      {"xgzip", "gzip", false},
      {"gzip2", "gzip", false},
      {"deflate;q=0.5,gzip", "gzip", true},
      {"keep-alive, Upgrade", "upgrade", true},
      {"upgraded", "Upgrade", false},
      {"upgraded, upgrade", "Upgrade", true},  // a later occurrence counts
      {"up", "upgrade", false},
      {"", "gzip", false},
      {"gzip", "", false},
  };
  for (const Row& row : rows) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(std::string(row.value) + " / " + std::string(row.word));
    EXPECT_EQ(HTTP::contains_word(row.value, row.word), row.found);
  }
  HTTP::Headers headers;
  headers.add("Connection", "keep-alive");
  headers.add("Connection", "Upgrade");
  EXPECT_TRUE(headers.contains_word("connection", "upgrade"));
  // "Upgrade" occurs here only as a value; no field has that name.
  EXPECT_FALSE(headers.contains_word("Upgrade", "upgrade"));
}

}  // namespace
