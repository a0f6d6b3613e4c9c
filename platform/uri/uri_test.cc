/*
 * Checks URI::parse() and the percent coders with tables of inputs and expected results, then with
 * generated texts. Parsing is compared with Python's reader on random_uri() texts from a fixed
 * seed, after expect_same_as_python() has evened out the differences it tolerates. The last test
 * runs for two seconds from a fresh seed and asks for properties that can be checked without
 * knowing the right answer.
 */
#include "platform/uri/uri.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/cross_check.h"

namespace {

using ::testing::HasSubstr;
using Testing::random_bytes;
using ::testing::ThrowsMessage;

constexpr std::nullopt_t NONE = std::nullopt;
using Text = std::optional<std::string>;

// Expected parts per input. Cross-checked with Python's urllib.parse.urlsplit,
// which agrees on every row except where it cannot tell "absent" from "empty"
// (a bare "?" or "#", "//" without a host), lower-cases scheme and host and
// drops the brackets of an IP literal. It also takes "http://[::1]x:1/", which
// we refuse below.
TEST(URI, ParseSplitsParts) {
  struct Row {
    std::string_view text;
    Text scheme;
    Text host;
    Text port;
    std::string path;
    Text opaque;
    Text query;
    Text fragment;
  };
  const Row rows[] = {
      {"sqlite3://../harrowel.db", "sqlite3", "..", NONE, "/harrowel.db", NONE, NONE, NONE},
      {"sqlite3:///var/data/shop.db", "sqlite3", "", NONE, "/var/data/shop.db", NONE, NONE, NONE},
      {"sqlite3://a%20b/c+d.db?max_pool_size=3&x#frag", "sqlite3", "a%20b", NONE, "/c+d.db", NONE,
       "max_pool_size=3&x", "frag"},
      {"SQLite3:shop.db?x=1#y", "SQLite3", NONE, NONE, "", "shop.db", "x=1", "y"},
      {"sqlite3:/abs/shop.db", "sqlite3", NONE, NONE, "/abs/shop.db", NONE, NONE, NONE},
      {"sqlite3:", "sqlite3", NONE, NONE, "", NONE, NONE, NONE},
      {"sqlite3://", "sqlite3", "", NONE, "", NONE, NONE, NONE},
      {"sqlite3://host", "sqlite3", "host", NONE, "", NONE, NONE, NONE},
      {"sqlite3:?q", "sqlite3", NONE, NONE, "", NONE, "q", NONE},
      {"http://user:pw@Example.COM:8080/a/b?c=d#e", "http", "Example.COM", "8080", "/a/b", NONE,
       "c=d", "e"},
      {"http://u@h@x:1/", "http", "x", "1", "/", NONE, NONE, NONE},  // host after the last "@"
      {"http://h:/p", "http", "h", NONE, "/p", NONE, NONE, NONE},    // empty port: none
      {"http://h:0080", "http", "h", "0080", "", NONE, NONE, NONE},
      {"http://h:65535", "http", "h", "65535", "", NONE, NONE, NONE},
      // A port is any run of digits; its range is not the parser's to judge.
      {"sqlite3://h:65536/x.db", "sqlite3", "h", "65536", "/x.db", NONE, NONE, NONE},
      {"http://h:99999999999999999999999", "http", "h", "99999999999999999999999", "", NONE, NONE,
       NONE},
      {"http://[::1]:80/x", "http", "[::1]", "80", "/x", NONE, NONE, NONE},
      {"http://[v1.x]", "http", "[v1.x]", NONE, "", NONE, NONE, NONE},
      {"http://h?a?b#c#d", "http", "h", NONE, "", NONE, "a?b", "c#d"},
      {"http://h#f?g", "http", "h", NONE, "", NONE, NONE, "f?g"},
      {"http://h?#", "http", "h", NONE, "", NONE, "", ""},
      {"mailto:someone@example.com", "mailto", NONE, NONE, "", "someone@example.com", NONE, NONE},
      {"a+b-c.d:x", "a+b-c.d", NONE, NONE, "", "x", NONE, NONE},
      {"1a:x", NONE, NONE, NONE, "1a:x", NONE, NONE, NONE},    // a scheme starts with a letter
      {"a_b:x", NONE, NONE, NONE, "a_b:x", NONE, NONE, NONE},  // "_" is no scheme character
      {":x", NONE, NONE, NONE, ":x", NONE, NONE, NONE},
      {"a/b:c", NONE, NONE, NONE, "a/b:c", NONE, NONE, NONE},  // ":" after "/": no scheme
      {"a?b:c", NONE, NONE, NONE, "a", NONE, "b:c", NONE},
      {"//host:1/p", NONE, "host", "1", "/p", NONE, NONE, NONE},
      {"/just/a/path", NONE, NONE, NONE, "/just/a/path", NONE, NONE, NONE},
      {"relative.db", NONE, NONE, NONE, "relative.db", NONE, NONE, NONE},
      {"", NONE, NONE, NONE, "", NONE, NONE, NONE},
      {"?", NONE, NONE, NONE, "", NONE, "", NONE},
      {"#", NONE, NONE, NONE, "", NONE, NONE, ""},
      {"h:\xC3\xBC %zz", "h", NONE, NONE, "", "\xC3\xBC %zz", NONE, NONE},  // kept as written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    URI uri = URI::parse(row.text);
    EXPECT_EQ(uri.scheme(), row.scheme);
    EXPECT_EQ(uri.host(), row.host);
    EXPECT_EQ(uri.port(), row.port);
    EXPECT_EQ(uri.path(), row.path);
    EXPECT_EQ(uri.opaque(), row.opaque);
    EXPECT_EQ(uri.query(), row.query);
    EXPECT_EQ(uri.fragment(), row.fragment);
  }
}

TEST(URI, ParseRejectsBadPortAndHost) {
  struct Row {
    std::string_view text;
    std::string_view message;
  };
  const Row rows[] = {
      // The position is that of the first character after the port's ":" that is
      // not a digit; "/", "?", "#" and the end close the port.
      {"sqlite3://host:12a/x", "Invalid URI: bad port at character 17"},
      {"sqlite3://host:x", "Invalid URI: bad port at character 15"},
      {"sqlite3://host:1 ", "Invalid URI: bad port at character 16"},
      {"http://a:b:c/", "Invalid URI: bad port at character 9"},
      {"http://u:p@h:-1", "Invalid URI: bad port at character 13"},
      {"//h:8:", "Invalid URI: bad port at character 5"},
      {"http://[::1]:z", "Invalid URI: bad port at character 13"},
      {"http://[::1/", "Invalid URI: bad host at character 7"},
      {"http://[::1]x:1/", "Invalid URI: bad host at character 12"},
      {"http://a]b/", "Invalid URI: bad host at character 8"},
      {"http://u@a[b/", "Invalid URI: bad host at character 10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_THAT([&] { (void)URI::parse(row.text); },
                ThrowsMessage<URI::Error>(std::string(row.message)));
  }
  // The matcher above looks at what(); the class name needs the caught object itself.
  try {
    (void)URI::parse("sqlite3://h:x");
  } catch (const URI::Error& error) {
    EXPECT_EQ(error.class_name(), "URI::Error");
  }
}

TEST(URI, DecodeAndFormDecode) {
  struct Row {
    std::string_view text;
    std::string_view decoded;       // "+" kept
    std::string_view form_decoded;  // "+" a blank
  };
  // The views for "%00" get their length explicitly, because a view made from the plain literal
  // would end at the zero byte. In "++%2B" the decoded plus stays a plus even in a form, since
  // decoded output is not read again.
  const Row rows[] = {
      {"", "", ""},
      {"%41b+c", "Ab+c", "Ab c"},
      {"%zz", "%zz", "%zz"},
      {"%", "%", "%"},
      {"a%", "a%", "a%"},
      {"%4", "%4", "%4"},
      {"%4g%41", "%4gA", "%4gA"},
      {"%%41", "%A", "%A"},
      {"%2e%2E%2f", "../", "../"},
      {"%00", std::string_view("\0", 1), std::string_view("\0", 1)},
      {"%C3%BC%ff", "\xC3\xBC\xFF", "\xC3\xBC\xFF"},
      {"++%2B", "+++", "  +"},
      {"x%20y+z", "x y+z", "x y z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(URI::decode(row.text), row.decoded);
    EXPECT_EQ(URI::decode_www_form_component(row.text), row.form_decoded);
  }
}

TEST(URI, EncodeKeepsUnreservedBytes) {
  struct Row {
    std::string_view text;
    std::string_view path;
    std::string_view component;
  };
  // The two results differ in "/" alone. A two-byte character is encoded byte by byte, and the row
  // with a zero byte again needs an explicit length.
  const Row rows[] = {
      {"", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"/a b/c", "/a%20b/c", "%2Fa%20b%2Fc"},
      {"+%?#&=:@!*'()", "%2B%25%3F%23%26%3D%3A%40%21%2A%27%28%29",
       "%2B%25%3F%23%26%3D%3A%40%21%2A%27%28%29"},
      {"\xC3\xBC", "%C3%BC", "%C3%BC"},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(URI::encode_path(row.text), row.path);
    EXPECT_EQ(URI::encode_component(row.text), row.component);
  }
}

// Random texts built mostly from the characters that delimit the parts.
std::string random_uri(std::mt19937& random) {
  // Whole pieces such as "http:" and "//u:p@h" are included because single characters would rarely
  // line up into a scheme or an authority. The list is static, so it is built once.
  static const std::vector<std::string> pieces = {
      "a",     "b",   "Z",       "0",   "9",   ":",       "/",     "//", "?",      "#",      "@",
      "%",     "+",   "-",       ".",   "=",   "&",       "~",     "_",  ";",      "%41",    "%zz",
      "http:", "s3:", "x-y.z+:", "1a:", "//h", "//u:p@h", ":8080", ":0", ":65535", ":65536", ":",
      "a@",    "..",  "!",       "$",   "*",   ",",       "'",     "(",  ")"};
  std::uniform_int_distribution<std::size_t> count(0, 8);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = count(random); n > 0; --n) text += pieces[pick(random)];
  return text;
}

// Changes ASCII letters alone, so that UTF-8 bytes pass through and the locale has no say.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Python's reader cannot tell an absent query, fragment or host from an empty
// one, and lower-cases scheme and host (most of it): the comparison allows for
// exactly that.
void expect_same_as_python(const std::string& text, const std::string& line) {
  SCOPED_TRACE("input: \"" + text + "\", python: " + line);
  std::optional<URI> uri;
  // The readers must agree on refusal too: when parse() throws, Python's line has to be "error",
  // and when it does not, the status below has to be "ok".
  try {
    uri = URI::parse(text);
  } catch (const URI::Error& error) {
    EXPECT_EQ(line, "error") << error.what();
    return;
  }
  std::istringstream fields(line);
  std::string status, scheme, host, port, path, query, fragment;
  // Extraction skips blanks, so an empty field would shift the later ones; the comparisons below
  // expect "-" for a missing host or port.
  fields >> status >> scheme >> host >> port >> path >> query >> fragment;
  ASSERT_EQ(status, "ok");
  EXPECT_EQ(lower(uri->scheme().value_or("")), Testing::from_hex_field(scheme));
  std::string our_host = lower(uri->host().value_or(""));
  EXPECT_EQ(our_host.empty() ? "-" : our_host,
            host == "-" ? "-" : lower(Testing::from_hex_field(host)));
  std::string our_port = uri->port().value_or("-");
  // Drops leading zeros before the comparison: "0080" loses two characters, and "000" keeps one
  // because find_first_not_of() gives npos and min() falls back to the last digit. The size is at
  // least 1, as parse() stores no empty port, and "-" is left unchanged.
  our_port.erase(0, std::min(our_port.find_first_not_of('0'), our_port.size() - 1));
  EXPECT_EQ(our_port, port);
  // Python has no opaque part and puts that text in its path. An opaque part leaves our path
  // empty, so comparing one or the other loses nothing.
  EXPECT_EQ(uri->opaque().value_or(uri->path()), Testing::from_hex_field(path));
  EXPECT_EQ(uri->query().value_or(""), Testing::from_hex_field(query));
  EXPECT_EQ(uri->fragment().value_or(""), Testing::from_hex_field(fragment));
}

TEST(URI, ParseAgreesWithPython) {
  if (!Testing::python3_available()) GTEST_SKIP() << "python3 is not installed";
  std::mt19937 random(20170504);
  std::vector<std::string> inputs;
  for (int i = 0; i < 20000; ++i) inputs.push_back(random_uri(random));
  // One call handles the whole batch, and the answers are matched to the inputs by index.
  const std::vector<std::string> lines = Testing::run_python_filter(URISPLIT_SCRIPT, inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    expect_same_as_python(inputs[i], lines[i]);
    // HasFailure() also sees failures recorded inside the helper, whose ASSERT leaves the helper
    // but not this loop.
    if (HasFailure()) break;  // one disagreement tells enough
  }
}

// A few seconds of random input: parse must fail only with URI::Error, and the
// encoders must be undone by the decoders for any bytes.
TEST(URI, RandomInputsParseAndRoundTrip) {
  // A fresh seed tries new texts on each run, so a failure has to be reproduced from the text in
  // its message.
  std::mt19937 random(std::random_device{}());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t rounds = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    // Raw bytes seldom form recognisable parts, so delimiter-heavy texts alternate with them: odd
    // rounds use random_uri().
    std::string text = rounds % 2 == 0 ? random_bytes(random, 64) : random_uri(random);
    try {
      URI uri = URI::parse(text);
      // Holds because parse() fills either the opaque part or the path.
      EXPECT_FALSE(uri.opaque() && !uri.path().empty()) << text;
    } catch (const URI::Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("Invalid URI: bad ")) << text;
    }
    std::string bytes = random_bytes(random, 64);
    // Decoding cannot mistake an original "%" for an escape, because the encoder has written it as
    // "%25".
    ASSERT_EQ(URI::decode(URI::encode_path(bytes)), bytes);
    ASSERT_EQ(URI::decode(URI::encode_component(bytes)), bytes);
    // A "+" in the bytes was encoded as "%2B", so the form decoder meets no bare "+" to turn into
    // a blank.
    ASSERT_EQ(URI::decode_www_form_component(URI::encode_component(bytes)), bytes);
    (void)URI::decode(bytes);
    (void)URI::decode_www_form_component(bytes);
  }
  // If the calls became very slow, the loop would still end at the deadline without complaint;
  // this floor turns that into a failure.
  EXPECT_GT(rounds, 1000u);
}

}  // namespace
