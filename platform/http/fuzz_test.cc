// Random and mutated requests through a whole connection, for a bounded time.
// Each input is served twice, once in one piece and once in random small
// pieces: the answers must be the same bytes (parsing may not depend on where
// reads happen to split the input), and they must read back as whole answers.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/http/test_support.h"

namespace {

using HTTP::ServerContext;
using HTTP::testing::handler;
using HTTP::testing::parse_responses;
using HTTP::testing::serve_bytes;

// Spent by the clock rather than by a count of inputs, so a slow machine tries fewer inputs
// instead of running longer.
constexpr std::chrono::seconds BUDGET(3);

// Well-formed inputs that mutate() starts from, so that changed bytes still get deep into the
// parser. Neighbouring literals without a comma join into one input, which is how several seeds
// carry two pipelined requests; a stray comma would split them apart. Chunk sizes are hexadecimal:
// the 10 in the fourth seed announces the 16 bytes 0123456789abcdef.
const std::vector<std::string>& seeds() {
  static const std::vector<std::string> seeds = {
      "GET / HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /p?q=1 HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\nX: 1\r\nX: 2\r\n\r\n"
      "HEAD /h HTTP/1.1\r\nHost: a\r\n\r\n",
      "POST /s HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
      "GET /after HTTP/1.1\r\nHost: a\r\n\r\n",
      "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n10;x=y\r\n0123456789abcdef\r\n0\r\nT: v\r\n\r\n",
      "POST /q HTTP/1.1\r\nHost: a\r\nTransfer-Encoding:\tchunked\t\r\n\r\n"
      "2 ; a = \"q\\\"s\";b\r\nab\r\n0;z\r\n\r\nGET http://h:1/p HTTP/1.1\r\nHost: a\r\n\r\n",
      "PUT /e HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok",
      "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n",
      "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\nframe",
      "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\nCONNECT a:443 HTTP/1.1\r\nHost: a\r\n\r\n",
  };
  return seeds;
}

// Pieces that matter to message framing: line ends, separators, length and coding fields, and a
// run of hexadecimal digits that fills 64 bits when read as a chunk size. mutate() picks an index
// up to size() - 1, so the list must not be empty.
const std::vector<std::string>& fragments() {
  static const std::vector<std::string> fragments = {"\r\n",
                                                     "\n",
                                                     "\r",
                                                     " ",
                                                     ":",
                                                     "\t",
                                                     "\0",
                                                     "0",
                                                     "ffffffffffffffff",
                                                     "Content-Length: ",
                                                     "Transfer-Encoding: chunked\r\n",
                                                     "Host: b\r\n",
                                                     "chunked",
                                                     "HTTP/1.1",
                                                     "GET ",
                                                     "\r\n\r\n",
                                                     "%00",
                                                     "\xff",
                                                     ";",
                                                     "\"",
                                                     "\\",
                                                     "@",
                                                     "Expect: 100-continue\r\n",
                                                     "Connection: close\r\n",
                                                     "Upgrade: x\r\nConnection: upgrade\r\n"};
  return fragments;
}

// Applies one to five random edits, each working on the result of the one before. All choices come
// from `random`, so they follow from its seed.
std::string mutate(std::string input, std::mt19937& random) {
  // Both ends are included: pick(5) yields 0 to 5, and the 5 falls to the default case below.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(random);
  };
  int steps = static_cast<int>(pick(4)) + 1;
  for (int i = 0; i < steps; ++i) {
    // May equal input.size(), the place past the last byte. Inserting and erasing are valid there,
    // but overwriting is not, hence the test in case 0.
    std::size_t at = pick(input.size());
    switch (pick(5)) {
      case 0:
        if (at < input.size()) input[at] = static_cast<char>(pick(255));
        break;
      case 1:
        input.insert(at, fragments()[pick(fragments().size() - 1)]);
        break;
      case 2:
        // A count that runs past the end is cut to what is left.
        input.erase(at, pick(8));
        break;
      case 3: {
        std::size_t length = pick(32);
        // Repeats up to 32 bytes of the input elsewhere, which can double a header or part of a
        // body. substr() makes a copy first, so the insertion does not read from the string it is
        // changing.
        input.insert(at, input.substr(pick(input.size()), length));
        break;
      }
      case 4:
        // Cuts the input off at a random place, as when a client stops in the middle of a request.
        input.resize(at);
        break;
      default:
        input.insert(at, std::string(pick(64), static_cast<char>(pick(255))));
    }
  }
  return input;
}

// Serves `input` on a connection of its own in reads governed by `piece` and returns the bytes
// sent back. The handler echoes the method and the body, so a difference in how either was parsed
// shows up in the output. With `read_body` false the body is left unread by the handler.
std::string serve(const std::string& input, std::size_t piece, bool read_body) {
  auto answer = handler([read_body](ServerContext& context) {
    std::string body = read_body ? context.request().body().read_all() : "";
    context.response().write(context.request().method() + " " + body);
  });
  return serve_bytes(input, {answer}, piece).output;
}

TEST(HTTPFuzz, RandomAndMutatedRequestsNeverBreakTheConnection) {
  std::random_device device;
  unsigned seed = device();
  // Printed with any failure below, since the seed is drawn anew on each run and is needed to
  // repeat the sequence of inputs.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto deadline = std::chrono::steady_clock::now() + BUDGET;
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input;
    // Runs 0, 10, 20 and so on use up to 200 wholly random bytes; the others mutate a seed.
    if (runs % 10 == 0) {
      input.resize(std::uniform_int_distribution<std::size_t>(0, 200)(random));
      for (char& c : input) c = static_cast<char>(random());
    } else {
      input = mutate(seeds()[random() % seeds().size()], random);
    }
    bool read_body = random() % 2 == 0;
    std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 9)(random);
    // 1 << 20 is 1048576 bytes, far more than any input made here: five edits add at most 64 bytes
    // each. The second call uses pieces of 1 to 9 bytes, and both must get the same `read_body`
    // for the comparison to hold.
    std::string whole = serve(input, 1 << 20, read_body);
    std::string pieces = serve(input, piece, read_body);
    ASSERT_EQ(whole, pieces) << "input: " << ::testing::PrintToString(input) << " piece " << piece;
    // Upgrades leave the raw stream behind their answer; everything else must
    // read back as whole answers.
    if (whole.find("\r\nUpgrade:") == std::string::npos) {
      for (const auto& response : parse_responses(whole)) {
        ASSERT_TRUE(response.complete) << ::testing::PrintToString(input);
        // Of the interim answers only 100 is accepted here, which a request with Expect:
        // 100-continue can draw before its final answer.
        ASSERT_TRUE(response.status >= 200 || response.status == 100);
      }
    }
    ++runs;
  }
  // Guards against passing with hardly any input tried, for example when each exchange has become
  // very slow.
  EXPECT_GT(runs, 100u);
}

}  // namespace
