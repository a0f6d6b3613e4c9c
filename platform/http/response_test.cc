/*
 * Checks responses by the bytes they leave in a MemoryIO, either compared literally or parsed back
 * with parse_responses() where the chunk boundaries do not matter. The last two tests need no
 * response output: they cover the per-exchange state of a context and requests built by hand.
 */
#include "platform/http/response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/context.h"
#include "platform/http/test_support.h"

namespace {

using HTTP::testing::parse_responses;

// The order of the members matters: response is built from output and request, so both must be
// declared before it.
struct Answer {
  HTTP::Request request{"GET", "/"};
  MemoryIO output;
  HTTP::ServerResponse response{output, request};
};

TEST(HTTPResponse, CompleteBodyGetsItsOwnLengthWhateverWasSet) {
  Answer answer;
  answer.response.set_content_length(999);
  answer.response.set_content_type("text/plain");
  answer.response.write("hello");
  EXPECT_FALSE(answer.response.headers_sent());
  EXPECT_EQ(answer.response.buffered_size(), 5u);
  EXPECT_EQ(answer.output.written(), "");  // nothing leaves before close
  answer.response.close();
  answer.response.close();  // at most once
  EXPECT_EQ(answer.output.written(),
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello");
  EXPECT_TRUE(answer.response.closed());
  EXPECT_THROW(answer.response.write("more"), Exception);
}

TEST(HTTPResponse, FlushStartsAChunkedBodyAndTheClosingStepMayWriteALastPiece) {
  Answer answer;
  answer.response.set_closing_step([](HTTP::ServerResponse& response) {
    // The flush below has already sent the headers, so the step can no longer change them. Its 12
    // bytes are buffered and leave as a second chunk after "start".
    EXPECT_TRUE(response.headers_sent());
    response.write(" and the end");
  });
  answer.response.write("start");
  answer.response.flush();
  EXPECT_TRUE(answer.response.headers_sent());
  answer.response.close();
  auto responses = parse_responses(answer.output.written());
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_TRUE(responses[0].chunked);
  EXPECT_TRUE(responses[0].complete);
  EXPECT_EQ(responses[0].body, "start and the end");
}

TEST(HTTPResponse, RefusesABodyLongerThanTheLengthItSent) {
  Answer answer;
  answer.response.set_content_length(10);
  answer.response.flush();
  // These ten bytes only wait in the buffer. The next write brings the total to 8202, which forces
  // a send, and the length check throws before any body byte goes out.
  answer.response.write("0123456789");
  EXPECT_THROW(answer.response.write(std::string(HTTP::ServerResponse::BUFFER_SIZE, 'x')),
               Exception);
  // The client was promised ten bytes it will not get, so the connection cannot carry another
  // answer.
  EXPECT_FALSE(answer.response.keep_alive());
}

TEST(HTTPResponse, StatusCodesAreThreeDigits) {
  Answer answer;
  EXPECT_THROW(answer.response.set_status(99), ArgumentError);
  EXPECT_THROW(answer.response.set_status(1000), ArgumentError);
  answer.response.set_status(599);  // unknown codes go out with an empty reason
  answer.response.close();
  EXPECT_THAT(answer.output.written(), ::testing::StartsWith("HTTP/1.1 599 \r\n"));
}

TEST(HTTPContext, StateIsMadeOnFirstUseAndDroppedWithTheExchange) {
  struct Additions : HTTP::ServerContext::State {
    explicit Additions(HTTP::ServerContext& context) : path(context.request().path()) {}
    std::string path;
    int uses = 0;
  };
  Answer answer;
  HTTP::ServerContext context(answer.request, answer.response);
  EXPECT_FALSE(context.has_state());
  // Both increments must reach the same object: a state made anew on each call would leave the
  // count below at 0.
  ++context.state<Additions>().uses;
  ++context.state<Additions>().uses;
  EXPECT_EQ(context.state<Additions>().uses, 2);
  EXPECT_EQ(context.state<Additions>().path, "/");
  context.clear_state();
  EXPECT_FALSE(context.has_state());
  // Asking again after clear_state() builds a fresh object, so the count starts over.
  EXPECT_EQ(context.state<Additions>().uses, 0);
}

TEST(HTTPRequest, BuiltByHandCarriesItsBody) {
  HTTP::Headers headers;
  headers.add("Content-Type", "text/plain");
  HTTP::Request request("POST", "/form?a=1", headers, "a=2");
  EXPECT_EQ(request.path(), "/form");
  EXPECT_EQ(request.query(), "a=1");
  EXPECT_TRUE(request.has_body());
  EXPECT_EQ(request.body().read_all(), "a=2");
  HTTP::Request empty("GET", "/");
  EXPECT_FALSE(empty.has_body());
  EXPECT_EQ(empty.body().read_all(), "");
  // A blank would split the request line in the wrong place, so such a target is refused at
  // construction.
  EXPECT_THROW(HTTP::Request("GET", "no target"), ArgumentError);
}

}  // namespace
