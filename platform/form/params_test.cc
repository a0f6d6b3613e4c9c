/*
 * Checks HTTP::Params against fixed examples, against a Python script on generated text, and
 * against URI::encode_component in round trips. pairs_of() copies a map into a plain vector, so
 * comparisons cover order and repeated names. The Python comparison uses a fixed seed and repeats
 * its inputs; the timed test draws a new seed on each run.
 */
#include "platform/form/params.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/runtime/cross_check.h"
#include "platform/uri/uri.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Testing::random_bytes;
using ::testing::ThrowsMessage;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const HTTP::Params& params) { return Pairs(params.begin(), params.end()); }

TEST(HTTPParams, ParseSplitsAndDecodesPairs) {
  struct Row {
    std::string_view text;
    Pairs pairs;
  };
  // "%zz%4" stays as it is, since neither "%" has two hexadecimal digits after it. The explicit
  // length in the "%00" row keeps the null byte, at which a plain literal would end.
  const Row rows[] = {
      {"", {}},
      {"&&", {}},  // empty pieces are no pairs
      {"a=1&a=2&b=x%20y+z", {{"a", "1"}, {"a", "2"}, {"b", "x y z"}}},
      {"flag", {{"flag", ""}}},
      {"flag&", {{"flag", ""}}},
      {"=", {{"", ""}}},
      {"=v", {{"", "v"}}},
      {"a==b=c", {{"a", "=b=c"}}},  // split at the first "=" only
      {"a%3Db=c%26d", {{"a=b", "c&d"}}},
      {"n+a%6De=%zz%4", {{"n ame", "%zz%4"}}},
      {"%C3%BC=%00", {{"\xC3\xBC", std::string("\0", 1)}}},
      {"initial_pool_size=%202%20&max_pool_size=3&max_pool_size=7",
       {{"initial_pool_size", " 2 "}, {"max_pool_size", "3"}, {"max_pool_size", "7"}}},
  };
  for (const Row& row : rows) {
    // Adds the row's text to a failure message, which would otherwise not tell the rows apart.
    SCOPED_TRACE(row.text);
    HTTP::Params params = HTTP::Params::parse(row.text);
    EXPECT_EQ(pairs_of(params), row.pairs);
    EXPECT_EQ(params.size(), row.pairs.size());
    EXPECT_EQ(params.empty(), row.pairs.empty());
  }
}

TEST(HTTPParams, ReadsGiveFirstOrAllValues) {
  HTTP::Params params = HTTP::Params::parse("a=1&b=&a=2&A=3");
  EXPECT_EQ(params["a"], "1");
  EXPECT_EQ(params.find("a"), "1");
  EXPECT_THAT(params.fetch_all("a"), ElementsAre("1", "2"));
  EXPECT_EQ(params["b"], "");
  EXPECT_TRUE(params.contains("b"));
  EXPECT_EQ(params["A"], "3");  // names compare byte for byte
  EXPECT_FALSE(params.contains("c"));
  EXPECT_EQ(params.find("c"), std::nullopt);
  EXPECT_THAT(params.fetch_all("c"), IsEmpty());
  EXPECT_THAT([&] { (void)params["c"]; }, ThrowsMessage<KeyError>("Missing hash key: \"c\""));
  // A quote inside the name must come out escaped in the message.
  EXPECT_THAT([&] { (void)params["x\"y"]; },
              ThrowsMessage<KeyError>("Missing hash key: \"x\\\"y\""));
}

TEST(HTTPParams, AddAppendsAfterExistingValues) {
  HTTP::Params params = HTTP::Params::parse("a=1&b=2");
  params.add("a", "3");
  params.add("c", "4");
  EXPECT_EQ(pairs_of(params), (Pairs{{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4"}}));
  EXPECT_EQ(params["a"], "1");
  EXPECT_THAT(params.fetch_all("a"), ElementsAre("1", "3"));
}

std::string random_form(std::mt19937& random) {
  // Neighbours can join into something new: "%4" followed by "b" is a valid escape, while "%"
  // followed by "%41" leaves the first "%" bare.
  static const std::vector<std::string> pieces = {
      "a", "b", "=", "&", "+", "%", "%41", "%4", "%zz", "%2B", "%26", "%3D", "\xC3\xBC", " "};
  std::uniform_int_distribution<std::size_t> count(0, 10);
  // Both bounds of the distribution are inclusive, hence the - 1.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = count(random); n > 0; --n) text += pieces[pick(random)];
  return text;
}

TEST(HTTPParams, ParseAgreesWithPython) {
  if (!Testing::python3_available()) GTEST_SKIP() << "python3 is not installed";
  std::mt19937 random(20170504);
  std::vector<std::string> inputs;
  for (int i = 0; i < 20000; ++i) inputs.push_back(random_form(random));
  // One run takes all inputs, which saves starting Python 20000 times. Line i of the output
  // answers input i.
  const std::vector<std::string> lines = Testing::run_python_filter(PARSE_QSL_SCRIPT, inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::istringstream fields(lines[i]);
    Pairs expected;
    std::string name, value;
    // Names and values alternate as hexadecimal fields, so >> can split the line even when the
    // decoded text holds blanks.
    while (fields >> name >> value) {
      expected.emplace_back(Testing::from_hex_field(name), Testing::from_hex_field(value));
    }
    // Stops at the first difference, as one fault could otherwise print thousands of failures.
    ASSERT_EQ(pairs_of(HTTP::Params::parse(inputs[i])), expected)
        << "input: \"" << inputs[i] << '"';
  }
}

// A few seconds of random input: any text parses, and pairs written with the
// component encoder come back unchanged, in order.
TEST(HTTPParams, RandomTextsParseAndEncodedPairsRoundTrip) {
  std::mt19937 random(std::random_device{}());
  const std::string alphabet = "ab=&%+2F0z";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> count(0, 6);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t rounds = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    std::string text = random_bytes(random, 64);
    // Adds up to 24 characters that matter to the parser, since purely random bytes seldom contain
    // them.
    for (int n = count(random) * 4; n > 0; --n) text += alphabet[pick(random)];
    HTTP::Params parsed = HTTP::Params::parse(text);
    // A pair takes at least one byte of text, because empty pieces are skipped.
    EXPECT_LE(parsed.size(), text.size());

    Pairs pairs;
    std::string form;
    for (int n = count(random); n > 0; --n) {
      pairs.emplace_back(random_bytes(random, 8), random_bytes(random, 8));
      if (!form.empty()) form += '&';
      // The "=" is written even for an empty name and value. Without it that pair would be an
      // empty piece, which parse() drops.
      form += URI::encode_component(pairs.back().first) + "=" +
              URI::encode_component(pairs.back().second);
    }
    ASSERT_EQ(pairs_of(HTTP::Params::parse(form)), pairs) << form;
  }
  // Makes sure the two seconds covered a real number of inputs.
  EXPECT_GT(rounds, 1000u);
}

}  // namespace
