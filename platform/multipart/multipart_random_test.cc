// Random and mutated bodies for the form-data reader: whatever the body, parse()
// either gives parts or throws one of the reader's two errors; bodies built
// well give back exactly the parts they were built from.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/multipart/multipart.h"
#include "platform/multipart/multipart_test_support.h"

namespace {

constexpr std::string_view BOUNDARY = "b-Q";

// Text over an alphabet rich in the characters delimiters are made of.
std::string random_text(std::mt19937& random, std::size_t most) {
  static constexpr std::string_view ALPHABET = "\r\n-bQ \t:;=\"xyz";
  std::size_t size = std::uniform_int_distribution<std::size_t>(0, most)(random);
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(
        ALPHABET[std::uniform_int_distribution<std::size_t>(0, ALPHABET.size() - 1)(random)]);
  }
  return text;
}

struct Built {
  std::string body;
  std::vector<std::string> parts;  // as describe() writes them
};

// A well-formed body of one to four parts, with random preamble, padding and
// epilogue, whose contents never hold the delimiter.
Built build(std::mt19937& random) {
  const std::string delimiter = "\r\n--" + std::string(BOUNDARY);
  Built built;
  std::string preamble = random_text(random, 20);
  const bool usable = (preamble + delimiter).find(delimiter) == preamble.size() &&
                      !preamble.starts_with(delimiter.substr(2));
  built.body = usable && random() % 2 ? preamble + delimiter : "--" + std::string(BOUNDARY);
  std::size_t count = 1 + random() % 4;
  for (std::size_t i = 0; i < count; ++i) {
    std::string content;
    do {
      content = random_text(random, 300);
    } while ((content + delimiter).find(delimiter) != content.size());
    std::string name = "n" + std::to_string(i);
    bool file = random() % 2;
    built.body += std::string(random() % 3, ' ') + "\r\nContent-Disposition: form-data; name=\"" +
                  name + "\"" + (file ? "; filename=\"f.bin\"" : "") + "\r\n\r\n" + content +
                  delimiter;
    built.parts.push_back(name + "|" + (file ? "f.bin" : "-") + "|" + content);
  }
  built.body += "--" + random_text(random, 10);
  return built;
}

// Changes a few bytes: replaced, inserted, removed, or the body cut short.
std::string mutate(std::mt19937& random, std::string body) {
  std::size_t changes = 1 + random() % 4;
  for (std::size_t i = 0; i < changes && !body.empty(); ++i) {
    std::size_t at = random() % body.size();
    switch (random() % 4) {
      case 0:
        body[at] = static_cast<char>(random());
        break;
      case 1:
        body.insert(at, random_text(random, 6));
        break;
      case 2:
        body.erase(at, 1 + random() % 8);
        break;
      default:
        body.resize(at);
        break;
    }
  }
  return body;
}

TEST(FormDataParseRandom, NeverFailsOtherwise) {
  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const std::string content_type = "multipart/form-data; boundary=" + std::string(BOUNDARY);
  int rounds = 0;
  int compared = 0;
  while (std::chrono::steady_clock::now() < deadline && rounds < 200000) {
    ++rounds;
    Built built = build(random);
    const bool mutated = random() % 3 != 0;
    const std::string body = mutated ? mutate(random, built.body) : built.body;
    const Reading reading = static_cast<Reading>(random() % 3);
    PieceIO io(body, 1 + random() % 40, &random);
    std::vector<std::string> parts;
    try {
      HTTP::FormData::parse(content_type, &io, [&](HTTP::FormData::Part& part) {
        parts.push_back(describe(part, reading));
      });
    } catch (const HTTP::Multipart::Error&) {
      ASSERT_TRUE(mutated) << "a well-formed body failed:\n" << body;
      continue;
    } catch (const HTTP::FormData::Error&) {
      ASSERT_TRUE(mutated) << "a well-formed body failed:\n" << body;
      continue;
    }
    if (mutated || reading != Reading::All) continue;
    ASSERT_EQ(parts, built.parts) << body;
    ++compared;
  }
  EXPECT_GT(compared, 10) << "the generator built too few well-formed bodies";
}

}  // namespace
