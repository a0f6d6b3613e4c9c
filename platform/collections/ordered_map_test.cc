/*
 * Exercises OrderedMap through its public calls: insertion order and replacement, lookups that hit
 * or miss, and the exact text form. Each test builds its own map, so no state passes between them.
 * The expected strings also pin the output of the inspect and float helpers the map relies on, so
 * a change there can fail these tests.
 */
#include "platform/collections/ordered_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::ThrowsMessage;

TEST(OrderedMap, KeepsFirstInsertionOrder) {
  OrderedMap<std::string, double> rates;
  EXPECT_TRUE(rates.insert_or_assign("GBP", 0.7).second);
  EXPECT_TRUE(rates.insert_or_assign("EUR", 0.9).second);
  EXPECT_TRUE(rates.insert_or_assign("AUD", 1.5).second);
  // Replacing EUR must return the existing entry and leave it second, between GBP and AUD.
  const auto [entry, added] = rates.insert_or_assign("EUR", 1.1);
  EXPECT_FALSE(added);
  EXPECT_EQ(entry->second, 1.1);

  std::vector<std::pair<std::string, double>> seen(rates.begin(), rates.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{
                      {"GBP", 0.7}, {"EUR", 1.1}, {"AUD", 1.5}}));
  EXPECT_EQ(rates.size(), 3u);
  EXPECT_TRUE(rates.contains("AUD"));
  EXPECT_FALSE(rates.contains("aud"));  // keys compare byte for byte
  EXPECT_EQ(rates.find(std::string_view("JPY")), rates.end());
  EXPECT_EQ(rates.find("GBP")->second, 0.7);
  rates["AUD"] = 1.6;
  // as_const selects the const operator[], which has its own lookup code.
  EXPECT_EQ(std::as_const(rates)["AUD"], 1.6);
}

TEST(OrderedMap, MissingKeyThrowsWithQuotedKey) {
  OrderedMap<std::string, double> rates;
  rates.insert_or_assign("EUR", 0.9);
  EXPECT_THAT([&] { (void)rates["JPY"]; }, ThrowsMessage<KeyError>("Missing hash key: \"JPY\""));
  // The key holds a real quote and newline; the message must show both escaped, so it stays on one
  // line.
  EXPECT_THAT([&] { (void)std::as_const(rates)["a\"\n"]; },
              ThrowsMessage<KeyError>(R"(Missing hash key: "a\"\n")"));
  EXPECT_EQ(rates.size(), 1u);  // a failed read adds nothing

  // Integer keys take the other branch of KeyArg and appear in decimal, without quotes.
  OrderedMap<int64_t, std::string> names;
  EXPECT_THAT([&] { (void)names[-7]; }, ThrowsMessage<KeyError>("Missing hash key: -7"));
}

TEST(OrderedMap, TextFormQuotesKeysAndWritesFloatText) {
  OrderedMap<std::string, double> rates;
  EXPECT_EQ(rates.to_s(), "{}");
  rates.insert_or_assign("EUR", 0.84320536);
  EXPECT_EQ(rates.to_s(), R"({"EUR" => 0.84320536})");
  rates.insert_or_assign("EURO", 1.1);
  // The three bytes after SS are one UTF-8 character and must come through unescaped, while the
  // quote and the #{ below each gain a backslash. 1e20 and 0.00001 are written with an exponent,
  // and -0.0 keeps its sign.
  rates.insert_or_assign("SS\xE2\x82\xAC", 100.0);
  rates.insert_or_assign("A\"B", 1e20);
  rates.insert_or_assign("#{x}", 0.00001);
  rates.insert_or_assign("INF", std::numeric_limits<double>::infinity());
  rates.insert_or_assign("NEG", -0.0);
  EXPECT_EQ(rates.to_s(),
            "{\"EUR\" => 0.84320536, \"EURO\" => 1.1, \"SS\xE2\x82\xAC\" => 100.0, "
            R"("A\"B" => 1.0e+20, "\#{x}" => 1.0e-5, "INF" => Infinity, "NEG" => -0.0})");

  OrderedMap<std::string, int64_t> counts;
  counts.insert_or_assign("b", -3);
  counts.insert_or_assign("a", 12);
  // The existing prefix must survive, since append_to adds to the string rather than replacing it.
  std::string out = "counts: ";
  counts.append_to(out);
  EXPECT_EQ(out, R"(counts: {"b" => -3, "a" => 12})");
}

}  // namespace
