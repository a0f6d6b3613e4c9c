/*
 * Drives a connection with raw request bytes and checks the bytes it answers with: parsing, body
 * framing, pipelining, keep-alive, failures and upgrades. A test builds the input by hand or with
 * get(), passes it to serve_bytes() with a handler chain and, where delivery matters, the size of
 * the pieces it arrives in, then splits the output with parse_responses(). Many inputs end with
 * one more request: whether it is answered shows if the connection was kept and if the body before
 * it was consumed to its exact end. The number of responses is asserted before one is indexed,
 * because a failed ASSERT leaves the test there.
 */
#include "platform/http/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/http/errors.h"
#include "platform/http/test_support.h"

namespace {

using HTTP::ServerContext;
using HTTP::testing::handler;
using HTTP::testing::parse_responses;
using HTTP::testing::serve_bytes;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// `extra` holds whole header lines, each with its own "\r\n", because the "\r\n" added last is the
// blank line that ends the head. With `extra` empty the head is the request line and "Host: test".
std::string get(std::string_view target, std::string_view extra = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n";
}

// Answers with the request's parts, so that tests can see what was parsed.
std::shared_ptr<HTTP::Handler> describe() {
  // Never touches the body, so a request that has one leaves all of it to the connection. Tests
  // use this handler for the skipping and the "no 100 Continue" cases too.
  return handler([](ServerContext& context) {
    const HTTP::Request& request = context.request();
    std::string text =
        request.method() + " " + request.resource() + " path=" + std::string(request.path()) +
        " query=" + std::string(request.query().value_or("<none>")) + " " + request.version();
    // Appends names and values in the order the request keeps them, with the case of the names as
    // sent, so one string comparison covers order, repeats and trimming.
    for (const auto& entry : request.headers()) text += "|" + entry.name + "=" + entry.value;
    context.response().write(text);
  });
}

std::shared_ptr<HTTP::Handler> echo_body() {
  return handler([](ServerContext& context) {
    // Reading to the end is what makes the connection send a pending 100 Continue, and what brings
    // a malformed or cut body to light as a BodyError inside the handler.
    context.response().write(context.request().body().read_all());
  });
}

TEST(HTTPConnection, ParsesTheRequestTarget) {
  // `host` is the value the handler should see in the Host header. get() sends "test", so only the
  // rows with an absolute target name another.
  struct Row {
    std::string_view target;
    std::string_view path;
    std::string_view query;
    std::string_view host = "test";
  };
  const Row rows[] = {
      {"/", "/", "<none>"},
      {"/a%20b/c?x=1&y", "/a%20b/c", "x=1&y"},
      {"/search?", "/search", ""},
      {"http://example.com/p?q", "/p", "q", "example.com"},  // the target's host wins
      {"http://example.com", "/", "<none>", "example.com"},
      {"*", "*", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    auto responses = parse_responses(serve_bytes(get(row.target), {describe()}).output);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].body,
              "GET " + std::string(row.target) + " path=" + std::string(row.path) +
                  " query=" + std::string(row.query) + " HTTP/1.1|Host=" + std::string(row.host));
  }
}

TEST(HTTPConnection, KeepsRepeatedHeadersInOrderWhateverThePieceSize) {
  // The blanks around a value are not part of it, on either side.
  std::string input =
      "POST /f HTTP/1.1\r\nHost: test\r\nX-A: 1 \t\r\nx-a:\t 2\r\nEmpty:  \r\n"
      "Content-Length: 0\r\n\r\n";
  // Pieces of 1 byte split every token, and each "\r" from its "\n"; 1000 is more than the whole
  // input, which then arrives at once. The parser has to carry its state across reads for the
  // results to agree.
  for (std::size_t piece : {1u, 3u, 1000u}) {
    SCOPED_TRACE(piece);
    auto responses = parse_responses(serve_bytes(input, {describe()}, piece).output);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(
        responses[0].body,
        "POST /f path=/f query=<none> HTTP/1.1|Host=test|X-A=1|x-a=2|Empty=|Content-Length=0");
  }
}

// The outbox is flushed when the connection needs more input, and it does not while the buffer
// still holds a request. The three small answers therefore gather and leave together once the
// buffer is used up.
TEST(HTTPConnection, AnswersPipelinedRequestsInOrderInOneWrite) {
  std::string input = get("/1") + "HEAD /2 HTTP/1.1\r\nHost: test\r\n\r\n" + get("/3");
  auto exchange = serve_bytes(input, {handler([](ServerContext& context) {
                                context.response().write("answer " + context.request().resource());
                              })});
  EXPECT_EQ(exchange.writes.size(), 1u);
  // The flags mark which answers belong to HEAD requests. The bytes alone do not tell that no body
  // follows such an answer.
  auto responses = parse_responses(exchange.output, {false, true, false});
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0].body, "answer /1");
  EXPECT_EQ(responses[1].body, "");
  EXPECT_FALSE(responses[1].headers.contains("Content-Length"));  // HEAD: no length of its own
  EXPECT_EQ(responses[2].body, "answer /3");
  EXPECT_TRUE(exchange.closed);
}

TEST(HTTPConnection, StreamsBodiesOfEitherFramingAndSkipsWhatHandlersLeave) {
  // Two chunks of 5 and 7 bytes make "hello, world". The chunk extension ";ext=1" and the trailer
  // line must be consumed without reaching the handler or the next request.
  const std::string chunked =
      "POST /c HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nTrailer: dropped\r\n\r\n";
  const std::string sized = "POST /s HTTP/1.1\r\nHost: test\r\nContent-Length: 4\r\n\r\nbody";
  for (std::size_t piece : {1u, 2u, 7u, 4096u}) {
    SCOPED_TRACE(piece);
    auto responses =
        parse_responses(serve_bytes(chunked + sized + get("/after"), {echo_body()}, piece).output);
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].body, "hello, world");
    EXPECT_EQ(responses[1].body, "body");
    EXPECT_EQ(responses[2].body, "");

    // A handler that reads nothing: the bodies are skipped, the requests still line up.
    auto skipped =
        parse_responses(serve_bytes(chunked + sized + get("/after"), {describe()}, piece).output);
    // Nothing was read here, so skip_body() has to run the parser to the end of each message. One
    // byte too few or too many would turn the start of the next request into garbage and change
    // this count.
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_THAT(skipped[2].body, StartsWith("GET /after"));
  }
}

// Most rows fail in read_head() and are answered by refuse(); the bad chunk size passes the head
// and fails during the handler's read, so exchange() answers it through answer_failure(). Both
// ways mark the response as closing before it is written, which is why one set of checks fits all
// rows.
TEST(HTTPConnection, RefusesMalformedOrAmbiguousRequestsAndCloses) {
  struct Row {
    std::string name;
    std::string input;
    int status;
  };
  // A well-formed request behind each bad one. Once the framing is in doubt these bytes cannot be
  // told from a body, so they must get no answer.
  const std::string after = get("/never");
  // Some rows are refused although a guess would be possible: two equal Content-Length lines count
  // as ambiguous just like two different ones, and a chunked coding that HTTP/1.1 allows is an
  // error in a 1.0 request.
  const Row rows[] = {
      {"length and chunked",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"two lengths",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"same length twice",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"bad length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3x\r\n\r\n", 400},
      {"gzip coding", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"chunked not alone",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
      {"chunked twice",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       400},
      {"coding in 1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400},
      {"space in name", "GET / HTTP/1.1\r\nHost: t\r\nBad Name: x\r\n\r\n", 400},
      {"bad chunk size", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       400},
      {"version 2", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", 505},
      {"long target", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
      {"big headers",
       "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(17 * 1024, 'b') + "\r\n\r\n", 431},
      {"many headers",
       "GET / HTTP/1.1\r\nHost: t\r\n" +
           [] {
             std::string many;
             // No line is longer than 11 bytes, but the 2000 of them add up to 20,890, more than
             // the 17 KiB value of the row above. Many short headers have to be stopped as well as
             // one long one.
             for (int i = 0; i < 2000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
             return many;
           }() +
           "\r\n",
       431},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The body-reading handler: a bad chunk is found while the body is read.
    auto exchange = serve_bytes(row.input + after, {echo_body()}, 5);
    auto responses = parse_responses(exchange.output);
    ASSERT_EQ(responses.size(), 1u) << exchange.output;
    EXPECT_EQ(responses[0].status, row.status);
    EXPECT_EQ(responses[0].headers.get("Connection"), "close");
    EXPECT_TRUE(exchange.closed);
  }
}

// A limit crossed before the byte that makes a request malformed decides the status,
// however the bytes arrive.
TEST(HTTPConnection, LimitStatusDoesNotDependOnHowTheBytesArrive) {
  struct Row {
    std::string name;
    std::string input;
    int status;
  };
  // In the first two rows the bad byte comes after 8200 or 16400 filler bytes, past the limits of
  // 8 KiB and 16 KiB, so the limit's status wins. In the last row it is the sixth byte of the
  // input, long before a limit, and the answer is 400.
  const Row rows[] = {
      {"long target, then a bad byte",
       "GET /" + std::string(8200, 'a') + "\x01 HTTP/1.1\r\nHost: a\r\n\r\n", 414},
      {"big header, then a bad byte",
       "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(16400, 'a') + "\x01\r\n\r\n", 431},
      {"bad byte before the limit",
       "GET /\x01" + std::string(8200, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 400},
  };
  for (const Row& row : rows) {
    // The last size offers the input in one piece, but a single read still takes at most
    // READ_BUFFER_SIZE, 16,384 bytes. The big header row is 16,433 bytes long and so reaches the
    // parser in at least two parts even then.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, row.input.size()}) {
      SCOPED_TRACE(row.name + ", pieces of " + std::to_string(piece));
      auto responses = parse_responses(serve_bytes(row.input, {echo_body()}, piece).output);
      ASSERT_EQ(responses.size(), 1u);
      EXPECT_EQ(responses[0].status, row.status);
    }
  }
}

TEST(HTTPConnection, AcceptsLimitsExactly) {
  // A request line of exactly 8 KiB and headers just under 16 KiB pass.
  std::string target = "/" + std::string(8192 - 13 - 1, 'a');
  std::string line = "GET " + target + " HTTP/1.1\r\n";
  // "GET " and " HTTP/1.1" are the 13 bytes taken off above, and the slash is the 1. That leaves
  // 8178 letters and a line of 8192 bytes; the "\r\n" is not counted towards the limit.
  ASSERT_EQ(line.size(), 8192u + 2);
  // The header lines come to 9 + 7 + 16000 + 2 = 16,018 bytes. With the request line the head is
  // larger than the 16 KiB read buffer, so this also shows that a head may span several reads.
  auto responses = parse_responses(
      serve_bytes(line + "Host: t\r\nX-Big: " + std::string(16000, 'b') + "\r\n\r\n",
                  {handler([](ServerContext& c) { c.response().write("ok"); })})
          .output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 200);
}

TEST(HTTPConnection, AnswersExpectContinueOnlyWhenTheBodyIsRead) {
  // The body "ok" is sent along without waiting for the 100. The connection still sends it on the
  // first read, because that depends on the pending flag and not on what has already arrived.
  const std::string request =
      "PUT /u HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok";
  auto read = serve_bytes(request + get("/next"), {echo_body()});
  EXPECT_THAT(read.output, StartsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"));
  // The interim answer is 25 bytes long, 21 for its status line and 4 for the two line ends. It is
  // cut off so that only final answers are parsed.
  auto responses = parse_responses(read.output.substr(25));
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].body, "ok");

  // Unread: no 100, and the connection closes since the body may never come;
  // the answer says so.
  auto unread = serve_bytes(request + get("/next"), {describe()});
  EXPECT_THAT(unread.output, Not(HasSubstr("100 Continue")));
  auto answers = parse_responses(unread.output);
  // "/next" is already in the buffer but is not served: with the 100 still pending the connection
  // cannot know whether the client will send the body, so it does not look for a request behind
  // it.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].headers.get("Connection"), "close");
}

TEST(HTTPConnection, AnAnswerAfterWhichTheBodyCannotBeSkippedSaysConnectionClose) {
  // `sent` does not shorten the input, since the rest of the body always follows. It says whether
  // the handler reads, and it counts the bytes, 10 in the rows that do, that this read takes off
  // the body.
  struct Row {
    std::string_view name;
    std::size_t length;
    std::size_t sent;
    bool kept;
  };
  constexpr std::size_t MiB = 1024 * 1024;
  // The limit is inclusive. Of MiB + 10 bytes the handler takes 10, and the 1,048,576 left equal
  // MAX_SKIPPED_BODY, so the connection stays; one byte more closes it.
  const Row rows[] = {
      {"a rest of 1 MiB is skipped", MiB + 10, 10, true},
      {"a rest over 1 MiB is not", MiB + 11, 10, false},
      {"nor a whole body over 1 MiB", 2 * MiB, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string input =
        "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(row.length) + "\r\n\r\n" +
        std::string(row.sent, 'b');
    std::string rest(row.length - row.sent, 'r');
    auto exchange = serve_bytes(input + rest + get("/next"), {handler([&](ServerContext& context) {
                                  char buffer[10];
                                  // One read takes 10 bytes at most and leaves the remainder for
                                  // the connection to judge. For "/next", which has no body, the
                                  // same call returns 0.
                                  if (row.sent > 0) (void)context.request().body().read(buffer);
                                  context.response().write("answer");
                                })},
                                4096);
    auto responses = parse_responses(exchange.output);
    ASSERT_EQ(responses.size(), row.kept ? 2u : 1u);
    // The decision has to be made when the headers are written, before anything is skipped. It
    // works because a Content-Length tells the size of the rest in advance.
    EXPECT_EQ(responses[0].headers.contains("Connection"), !row.kept);
  }
}

TEST(HTTPConnection, AnInterimStatusFromAHandlerIsAProgrammingError) {
  for (int status : {100, 102, 103, 101}) {  // 101 without upgrade()
    SCOPED_TRACE(status);
    // Capturing starts before serving because the report is written while the exchange fails,
    // inside serve_bytes().
    testing::internal::CaptureStderr();
    auto exchange = serve_bytes(
        get("/") + get("/next"),
        {handler([&](ServerContext& context) { context.response().set_status(status); })});
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                StartsWith("Status " + std::to_string(status) +
                           " is not a final answer; 101 is sent by upgrade() (ArgumentError)\n"));
    auto responses = parse_responses(exchange.output);
    // The error ends in the catch-all of exchange(), which reports it and answers 500 on a closing
    // connection. "/next" therefore gets no answer.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 500);
    EXPECT_EQ(responses[0].headers.get("Connection"), "close");
  }
}

TEST(HTTPConnection, FramesBodiesByWhatIsKnownWhenTheHeadersGoOut) {
  const std::string big(20000, 'x');
  auto write_big = [&](ServerContext& context) {
    // Writing single bytes means that no one call shows the total. The headers have to go out
    // before the body is complete, and the length is still unknown then.
    for (char c : big) context.response().write(std::string_view(&c, 1));
  };
  auto streamed = serve_bytes(get("/"), {handler(write_big)});
  auto responses = parse_responses(streamed.output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_TRUE(responses[0].chunked);
  EXPECT_TRUE(responses[0].complete);
  EXPECT_EQ(responses[0].body, big);

  // With a length set beforehand the body streams unchunked.
  auto sized = serve_bytes(get("/"), {handler([&](ServerContext& context) {
                             // Must come before the first write: the framing is fixed once the
                             // headers are out.
                             context.response().set_content_length(big.size());
                             write_big(context);
                           })});
  responses = parse_responses(sized.output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_FALSE(responses[0].chunked);
  EXPECT_EQ(responses[0].body, big);

  // HTTP/1.0 has no chunks: the body ends with the connection.
  auto old = serve_bytes("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {handler(write_big)});
  // The client asked for keep-alive, but without chunks or a length only the end of the stream can
  // mark the end of the body, so the request to keep the connection is overruled.
  EXPECT_THAT(old.output, HasSubstr("Connection: close\r\n"));
  EXPECT_THAT(old.output, Not(HasSubstr("chunked")));
  EXPECT_EQ(old.output.substr(old.output.find("\r\n\r\n") + 4), big);

  // A small 1.0 answer keeps the connection the client asked to keep.
  auto small =
      serve_bytes("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + get("/2"), {describe()});
  responses = parse_responses(small.output);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].headers.get("Connection"), "keep-alive");
}

TEST(HTTPConnection, HeadSendsHeadersOnlyWhateverHandlersWrite) {
  const std::string big(20000, 'x');
  for (bool sized : {false, true}) {
    SCOPED_TRACE(sized);
    auto exchange = serve_bytes("HEAD / HTTP/1.1\r\nHost: t\r\n\r\n" + get("/next"),
                                {handler([&](ServerContext& context) {
                                  if (sized) context.response().set_content_length(big.size());
                                  context.response().write(big);
                                })});
    // A HEAD answer ends at its blank line. The next answer must start at exactly this offset, and
    // any body byte let through would stand there instead.
    std::size_t first_end = exchange.output.find("\r\n\r\n") + 4;
    std::string head = exchange.output.substr(0, first_end);
    EXPECT_THAT(head, Not(HasSubstr("chunked")));
    EXPECT_EQ(head.find("Content-Length") != std::string::npos, sized);
    EXPECT_THAT(exchange.output.substr(first_end), StartsWith("HTTP/1.1 200 OK\r\n"));
  }
}

TEST(HTTPConnection, FailureBeforeAnythingWentOutAnswers500AndEndsTheConnection) {
  testing::internal::CaptureStderr();
  auto exchange = serve_bytes(get("/boom") + get("/fine"), {handler([](ServerContext& context) {
                                context.response().set_content_type("application/json");
                                // These 7 bytes are still held back when the handler throws, so no
                                // headers have been sent. answer_failure() can prepare the
                                // response afresh, dropping both the text and the JSON content
                                // type, and send a plain 500.
                                context.response().write("partial");
                                if (context.request().path() == "/boom") {
                                  throw ArgumentError("kaput");
                                }
                                context.response().write(" fine");
                              })});
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_THAT(report, StartsWith("kaput (ArgumentError)\n"));
  auto responses = parse_responses(exchange.output);
  ASSERT_EQ(responses.size(), 1u);  // "/fine" is never served on this connection
  EXPECT_EQ(responses[0].status, 500);
  EXPECT_EQ(responses[0].headers.get("Content-Type"), "text/plain");
  EXPECT_EQ(responses[0].headers.get("Connection"), "close");
  EXPECT_EQ(responses[0].body, "Internal Server Error\n");
  EXPECT_TRUE(exchange.closed);
}

TEST(HTTPConnection, FailureAfterTheHeadersWentOutCutsTheConnection) {
  testing::internal::CaptureStderr();
  auto exchange = serve_bytes(get("/") + get("/never"), {handler([](ServerContext& context) {
                                // 10,000 bytes are enough to push the headers out before the
                                // throw. A 500 can no longer be sent, so answer_failure() only
                                // marks the connection as broken, and the missing last chunk tells
                                // the client.
                                context.response().write(std::string(10000, 'x'));
                                throw ArgumentError("late");
                              })});
  // Takes the expected failure report and drops it, which ends the capture and keeps the report
  // out of the test's own output.
  testing::internal::GetCapturedStderr();
  auto responses = parse_responses(exchange.output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_FALSE(responses[0].complete);  // no last chunk: the client sees a cut answer
  EXPECT_TRUE(exchange.closed);
}

TEST(HTTPConnection, ClosingStepRunsBeforeTheHeadersButNotForPlatformAnswers) {
  // A layer's length rule: the bytes written, except for a HEAD answer, which
  // keeps what the handler set (here nothing).
  auto step = [](HTTP::ServerResponse& response) {
    // Set before the throw below on purpose: for "/teapot" the header is already in place when the
    // step fails, and the checks at the end show that it does not leak into the 500.
    response.headers().set("X-Buffered", std::to_string(response.buffered_size()));
    if (!response.answers_head()) response.set_content_length(response.buffered_size());
    // The step runs while exchange() closes the response, inside its try block, so a failure here
    // is handled like one in a handler.
    if (response.status() == 418) throw ArgumentError("step failed");
  };
  testing::internal::CaptureStderr();
  std::string head = "HEAD /a HTTP/1.1\r\nHost: test\r\n\r\n";
  auto exchange =
      serve_bytes(get("/a") + head + get("/teapot"), {handler([](ServerContext& context) {
                    if (context.request().path() == "/teapot") {
                      context.response().set_status(418);
                    }
                    context.response().write("four");
                  })},
                  1 << 20, step);
  testing::internal::GetCapturedStderr();
  auto responses = parse_responses(exchange.output, {false, true, false});
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0].headers.get("X-Buffered"), "4");
  EXPECT_EQ(responses[0].headers.get("Content-Length"), "4");
  EXPECT_EQ(responses[1].headers.get("X-Buffered"), "4");
  EXPECT_FALSE(responses[1].headers.contains("Content-Length"));
  EXPECT_EQ(responses[2].status, 500);
  // Absent for two reasons: prepare() discards what the failed exchange had set, and
  // answer_plainly() takes the closing step away while it writes. With the step still in place the
  // 500 would carry the header again.
  EXPECT_FALSE(responses[2].headers.contains("X-Buffered"));
}

TEST(HTTPConnection, ConnectionCloseEndsTheConnectionAfterItsAnswer) {
  auto exchange = serve_bytes(get("/1", "Connection: close\r\n") + get("/2"), {describe()});
  auto responses = parse_responses(exchange.output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].headers.get("Connection"), "close");

  // The handler can end the connection as well as the client: "/2" is in the input but only one
  // answer comes back.
  auto by_handler =
      serve_bytes(get("/1") + get("/2"),
                  {handler([](ServerContext& context) { context.response().close_connection(); })});
  EXPECT_EQ(parse_responses(by_handler.output).size(), 1u);
}

TEST(HTTPConnection, NoHandlersAnswerNotFound) {
  // An empty chain is a normal outcome, not a failure: call_handlers() answers it directly,
  // without going through the 500 path.
  auto responses = parse_responses(serve_bytes(get("/x"), {}).output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 404);
  EXPECT_EQ(responses[0].headers.get("Content-Type"), "text/plain");
  EXPECT_EQ(responses[0].body, "Not Found\n");
}

TEST(HTTPConnection, UpgradeHandsOverTheRawStreamWithWhatFollowedTheRequest) {
  // "ping" arrives together with the request and is already in the connection's buffer at the time
  // of the upgrade. It would be lost if the raw stream read only from the transport.
  std::string input = get("/ws", "Upgrade: echo\r\nConnection: Upgrade\r\n") + "ping";
  auto exchange = serve_bytes(input, {handler([](ServerContext& context) {
                                HTTP::ServerResponse& response = context.response();
                                response.set_status(101);
                                response.headers().set("Upgrade", "echo");
                                response.headers().set("Connection", "Upgrade");
                                // Calling this makes the connection finish parsing the request,
                                // flush what is gathered and lift the read limit. The status and
                                // headers are set before it because they belong to the head that
                                // precedes the raw bytes.
                                IO& stream = response.upgrade();
                                char buffer[4];
                                std::size_t n = stream.read(buffer);
                                // Goes straight to the transport, past the outbox. The order in
                                // the expected output relies on the outbox having been flushed
                                // during the handover.
                                stream.write("pong:" + std::string(buffer, n));
                              })});
  EXPECT_EQ(exchange.output,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\nConnection: Upgrade\r\n\r\n"
            "pong:ping");
  EXPECT_TRUE(exchange.closed);
}

TEST(HTTPConnection, BodyCutShortIsABodyErrorAndA400) {
  auto exchange =
      serve_bytes("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc",
                  {handler([](ServerContext& context) {
                    // Three of the ten promised bytes arrive, then the input ends. The read has to
                    // throw, since returning "abc" would pass a cut body off as a whole one.
                    EXPECT_THROW((void)context.request().body().read_all(), HTTP::BodyError);
                    // EXPECT_THROW swallows the first error, so a second one is needed to reach
                    // exchange(), where a BodyError leads to a 400 and, unlike other failures, is
                    // not reported on standard error.
                    throw HTTP::BodyError("again");
                  })});
  auto responses = parse_responses(exchange.output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 400);
  EXPECT_EQ(responses[0].headers.get("Connection"), "close");
}

}  // namespace
