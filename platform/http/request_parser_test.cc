/*
 * Feeds raw request bytes to the server and to a bare parser, cut into pieces of several sizes,
 * and checks that the outcome is the same however they are cut. The tests that go through
 * serve_bytes() use host_and_body(), whose answer shows which Host the request ended up with and
 * where its body ended. Several of them put a further request behind the one under test: it must
 * go unanswered after a refusal and be answered after a legal body. The limit test calls
 * head_status() instead, which drives RequestParser directly and returns the exact status.
 */
#include "platform/http/request_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/http/test_support.h"

namespace {

using HTTP::ServerContext;
using HTTP::testing::handler;
using HTTP::testing::parse_responses;
using HTTP::testing::serve_bytes;

// Ends with the empty line that closes the head, so whatever a row appends starts at the first
// chunk size.
constexpr std::string_view CHUNKED_HEAD =
    "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";

// Answers with the Host the request ended up with and the whole body.
std::shared_ptr<HTTP::Handler> host_and_body() {
  return handler([](ServerContext& context) {
    const HTTP::Request& request = context.request();
    // The whole text is built before write() runs, so a BodyError from read_all() leaves nothing
    // written. The brackets make an empty body visible, as in "t []".
    context.response().write(std::string(request.headers().get("Host").value_or("-")) + " [" +
                             request.body().read_all() + "]");
  });
}

// Pieces of 1 put every CR and its LF in different feeds, so all parser state has to survive
// between calls. 1 << 20 is longer than any input used with this table, which therefore arrives
// whole.
const std::size_t PIECES[] = {1, 3, 1 << 20};

TEST(HTTPRequestParser, RefusesMalformedFramingWith400AndCloses) {
  struct Row {
    std::string name;
    std::string input;
  };
  const std::string chunked(CHUNKED_HEAD);
  // The oversized chunk size has 17 digits. The first 16 give 2^60, which is above UINT64_MAX >>
  // 4, so take() refuses the last digit before the shift could lose bits. In "2 " the blank leads
  // to ExtensionSpace, where only another blank or ";" may follow, so the CR is refused.
  const Row rows[] = {
      // A front end that ends lines at LF reads a 16-byte chunk here.
      {"bare LF in a chunk extension", chunked + "2;\nxx\r\n10\r\n0\r\n\r\n"},
      {"bare LF after a chunk size", chunked + "2\nxx\r\n0\r\n\r\n"},
      {"chunk data not followed by CRLF", chunked + "2\r\nxxYZ0\r\n\r\n"},
      {"chunk data followed by CR and another byte", chunked + "2\r\nxx\rZ0\r\n\r\n"},
      {"CR and another byte after a chunk size", chunked + "2\rZxx\r\n0\r\n\r\n"},
      {"garbage after a chunk size", chunked + "2zz\r\nxx\r\n0\r\n\r\n"},
      {"blank after a chunk size", chunked + "2 \r\nxx\r\n0\r\n\r\n"},
      {"control byte in an extension name", chunked + "2;a\x01=b\r\nxx\r\n0\r\n\r\n"},
      {"control byte in a quoted extension", chunked + "2;a=\"\x7f\"\r\nxx\r\n0\r\n\r\n"},
      {"extension without a name", chunked + "2;=b\r\nxx\r\n0\r\n\r\n"},
      {"chunk size beyond 64 bits", chunked + "10000000000000000\r\nxx\r\n0\r\n\r\n"},
      {"no chunk size", chunked + "\r\nxx\r\n0\r\n\r\n"},
      {"trailer section ended by CR and another byte", chunked + "0\r\nT: v\r\n\rZ"},
      {"last chunk ended by CR and another byte", chunked + "0\r\n\rZ"},
      {"trailer line without a colon", chunked + "0\r\nnot a field\r\n\r\n"},
      {"head ended by CR and another byte", "GET / HTTP/1.1\r\nHost: t\r\n\rZ"},
      {"header line ended by CR and another byte", "GET / HTTP/1.1\r\nHost: t\rX-A: b\r\n\r\n"},
      {"request line ended by CR and another byte", "GET / HTTP/1.1\rHost: t\r\n\r\n"},
      {"CR and another byte before the request line", "\r\n\rGET / HTTP/1.1\r\nHost: t\r\n\r\n"},
      {"CR and another byte after an empty line", "\r\nGET / HTTP/1.1\r\nHost: t\r\n\rZ"},
      {"tab in the request target", "GET /a\tb HTTP/1.1\r\nHost: t\r\n\r\n"},
      {"Host with a blank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n"},
      {"Host with a tab", "GET / HTTP/1.1\r\nHost: a\tb\r\n\r\n"},
      {"Host with a slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n"},
      {"Host with userinfo", "GET / HTTP/1.1\r\nHost: user@a\r\n\r\n"},
      {"HTTP/1.0 Host with a slash", "GET / HTTP/1.0\r\nHost: a/b\r\n\r\n"},
      {"absolute target with userinfo", "GET http://user@a/ HTTP/1.1\r\nHost: a\r\n\r\n"},
  };
  // Well formed on its own: if the server went on reading after the refusal, this would show up as
  // a second response.
  const std::string after = "GET /never HTTP/1.1\r\nHost: t\r\n\r\n";
  for (const Row& row : rows) {
    for (std::size_t piece : PIECES) {
      SCOPED_TRACE(row.name + ", pieces of " + std::to_string(piece));
      auto exchange = serve_bytes(row.input + after, {host_and_body()}, piece);
      auto responses = parse_responses(exchange.output);
      ASSERT_EQ(responses.size(), 1u) << exchange.output;
      EXPECT_EQ(responses[0].status, 400);
      EXPECT_EQ(responses[0].headers.get("Connection"), "close");
      EXPECT_TRUE(exchange.closed);
    }
  }
}

TEST(HTTPRequestParser, ReadsEveryLegalChunkedForm) {
  struct Row {
    std::string name;
    std::string input;
    std::string body;
  };
  const std::string chunked(CHUNKED_HEAD);
  // In the hex row "00A" announces 10 bytes, "b" 11, and "000" is a last chunk because only the
  // value counts, not the number of digits. In the quoted string the backslash leads to
  // QuotedPair, so the quote after it does not close the string, and the ";" behind it is plain
  // text.
  const Row rows[] = {
      {"tabs around the coding",
       "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding:\tchunked\t\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "abc"},
      {"coding in capitals",
       "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "abc"},
      {"hex in either case and leading zeros",
       chunked + "00A\r\n0123456789\r\nb\r\nabcdefghijk\r\n000\r\n\r\n", "0123456789abcdefghijk"},
      {"extensions with blanks, tokens and quoted strings",
       chunked + "3 ; a ; b = c;d=\"x\\\"y; z\"\t;e\r\nabc\r\n0;last\r\n\r\n", "abc"},
      {"trailer fields", chunked + "3\r\nabc\r\n0\r\nT: v\r\nExpires:\r\nX-Y:  a\tb \r\n\r\n",
       "abc"},
      {"CRLF in the data", chunked + "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : PIECES) {
      SCOPED_TRACE(row.name + ", pieces of " + std::to_string(piece));
      // The second request proves that the chunked body ended where it should.
      auto responses = parse_responses(
          serve_bytes(row.input + "GET /2 HTTP/1.1\r\nHost: t\r\n\r\n", {host_and_body()}, piece)
              .output);
      ASSERT_EQ(responses.size(), 2u);
      EXPECT_EQ(responses[0].status, 200);
      EXPECT_EQ(responses[0].body, "t [" + row.body + "]");
      EXPECT_EQ(responses[1].body, "t []");
    }
  }
}

// The scan for bare CRs must neither stop at the empty lines that may come
// before a request line nor look into a body.
TEST(HTTPRequestParser, ReadsHeadsWithEmptyLinesBeforeAndCRsInTheBody) {
  // The second row has no CR in its head, so when it is fed whole find_bare_cr() runs on into the
  // body and reports the "Z". feed() still accepts it, because the library pauses at the end of
  // the head, before that position.
  const std::string rows[] = {
      "\r\n\r\nPOST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\n\rZ\r",
      "\n\nPOST / HTTP/1.1\nHost: t\nContent-Length: 3\n\n\rZ\r",
      "\r\n\nPOST / HTTP/1.1\r\nHost: t\nContent-Length: 3\n\r\n\rZ\r",
  };
  for (const std::string& row : rows) {
    for (std::size_t piece : PIECES) {
      SCOPED_TRACE(::testing::PrintToString(row) + ", pieces of " + std::to_string(piece));
      // Each row is sent twice and the second answer is checked. The first body ends in a CR
      // directly before the next message's empty lines, so its end must come from Content-Length
      // alone, and the scan state must start afresh.
      auto responses = parse_responses(serve_bytes(row + row, {host_and_body()}, piece).output);
      ASSERT_EQ(responses.size(), 2u);
      EXPECT_EQ(responses[1].body, "t [\rZ\r]");
    }
  }
}

// The status the parser refuses `input` with, fed `piece` bytes at a time; 0 when
// it takes the head.
int head_status(std::string_view input, std::size_t piece) {
  // Declared before the parser, which keeps a reference to it. The parser's constructor calls
  // start(), so feeding can begin at once.
  HTTP::Request request;
  HTTP::RequestParser parser(request);
  std::size_t begin = 0;
  while (begin < input.size()) {
    std::string_view fed = input.substr(begin, std::min(piece, input.size() - begin));
    HTTP::RequestParser::Step step = parser.feed(fed);
    // Advances by what was consumed, not by the size of the piece, since a stop can leave bytes
    // that have to be fed again.
    begin += step.consumed;
    if (step.stop == HTTP::RequestParser::Stop::Error) return parser.error_status();
    if (step.stop == HTTP::RequestParser::Stop::Headers) return 0;
  }
  // The input ran out without a decision. No expected status equals -1, so the comparison in the
  // test fails.
  return -1;
}

// Around the limits, a malformed byte gets one status however the bytes arrive:
// 414 once the request line could no longer be 8 KiB, 431 once the header block
// before the byte is over 16 KiB.
TEST(HTTPRequestParser, LimitStatusAtTheEdgeDoesNotDependOnHowTheBytesArrive) {
  const std::string line_end = "x HTTP/1.1\r\nHost: t\r\n\r\n";
  // Fed whole, the library stops at "\x01" before on_url() has seen the target, and
  // head_error_status_after() picks the status. In small pieces on_url() sees the target as it
  // grows and may refuse it first. Both have to count alike.
  for (std::string_view bad : {"\x01", "\t", "\r"}) {
    // "GET /" and a target of `length` bytes up to the bad byte, then " HTTP/1.1".
    for (std::size_t length = 8175; length < 8190; ++length) {
      std::string input = "GET /" + std::string(length - 1, 'a') + std::string(bad) + line_end;
      SCOPED_TRACE(::testing::PrintToString(bad) + " after " + std::to_string(length) +
                   " bytes of target");
      int whole = head_status(input, input.size());
      // "GET " is 4 bytes and " HTTP/1.1" 9: a target of 8179 bytes makes exactly 8192 and gets
      // 400, one of 8180 gets 414.
      EXPECT_EQ(whole, 4 + length + 9 > 8192 ? 414 : 400);
      for (std::size_t piece : {1, 2, 7, 4096}) {
        EXPECT_EQ(head_status(input, piece), whole) << "pieces of " << piece;
      }
    }
  }
  // The header block, from "Host" to the bad byte, is what the limit counts.
  for (std::string_view bad : {"\x01", "\r"}) {
    // The library does not hand the blanks before a value to the callbacks. They still count,
    // because within_header_limit() measures positions rather than the bytes received.
    for (std::string_view blanks : {"", " ", "   "}) {
      for (std::size_t length = 16375; length < 16390; ++length) {
        std::string field = "Host: t\r\nX:" + std::string(blanks);
        // The run of "a" shrinks as the blanks grow, so `length` is the distance from "Host" to
        // the bad byte in each case. The request line's 16 bytes are outside it, as line_bytes_ is
        // subtracted.
        std::string input = "GET / HTTP/1.1\r\n" + field + std::string(length - field.size(), 'a') +
                            std::string(bad) + "x\r\n\r\n";
        SCOPED_TRACE(::testing::PrintToString(bad) + " after " + std::to_string(length) +
                     " bytes of headers, blanks " + std::to_string(blanks.size()));
        int whole = head_status(input, input.size());
        // After a CR, the byte refused is the one that follows it.
        const std::size_t before_refused = length + (bad == "\r" ? 1 : 0);
        // With a length of 16384, "\x01" gets 400, while "\r" gets 431 because the CR itself is
        // the 16385th byte.
        EXPECT_EQ(whole, before_refused > 16384 ? 431 : 400);
        for (std::size_t piece : {1, 2, 7, 4096}) {
          EXPECT_EQ(head_status(input, piece), whole) << "pieces of " << piece;
        }
      }
    }
  }
}

TEST(HTTPRequestParser, TrailerSectionHasTheHeaderLimit) {
  // Sized by MAX_HEADER_BYTES, while ChunkReader counts against its own MAX_TRAILER_BYTES. Both
  // are 16 * 1024; raising the latter alone could let this trailer through.
  std::string big = std::string(CHUNKED_HEAD) +
                    "0\r\nX: " + std::string(HTTP::RequestParser::MAX_HEADER_BYTES, 'v') +
                    "\r\n\r\n";
  auto responses = parse_responses(serve_bytes(big, {host_and_body()}, 1000).output);
  ASSERT_EQ(responses.size(), 1u);
  // Not 431: the head was already accepted, and read_chunks() gives 400 for any error in the body.
  EXPECT_EQ(responses[0].status, 400);
}

TEST(HTTPRequestParser, AbsoluteTargetNamesTheHost) {
  struct Row {
    std::string target;
    std::string host;
  };
  // The authority runs from "://" to the next "/", "?" or "#", or to the end of the target as in
  // the second row, so the colons inside "[::1]" do not cut it. A target that starts with "/"
  // leaves the Host field as sent.
  const Row rows[] = {
      {"http://example.com/p?q", "example.com"},
      {"http://example.com:8080", "example.com:8080"},
      {"https://[::1]:443/x", "[::1]:443"},
      {"/origin/form", "given"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    auto responses = parse_responses(
        serve_bytes("GET " + row.target + " HTTP/1.1\r\nHost: given\r\n\r\n", {host_and_body()})
            .output);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].body, row.host + " []");
  }
}

}  // namespace
