// The chain end to end over loopback: routes, the init and log handlers, error
// pages and the output close. Built against both releases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "corvane/corvane.h"
#include "corvane/exception_handler.h"
#include "corvane/helpers/image_route.h"
#include "corvane/release.h"
#include "corvane/test_support.h"

namespace {

using Corvane::Release::kOlder;
using Corvane::testing::Answer;
using Corvane::testing::Framework;
using Corvane::testing::LogCapture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

// The built-in 404 page; the older one has no rule for the image.
std::string expected_404_page() {
  // The page is spelled out here instead of being taken from render_404(), so a change to the
  // built-in text has to be made in both places.
  std::string page =
      "    <!DOCTYPE html>\n    <html>\n    <head>\n      <style type=\"text/css\">\n"
      "      body { text-align:center;font-family:helvetica,arial;font-size:22px;\n"
      "        color:#888;margin:20px}\n";
  if (!kOlder) page += "      img { max-width: 579px; width: 100%; }\n";
  return page +
         "      #c {margin:0 auto;width:500px;text-align:left}\n      </style>\n    </head>\n"
         "    <body>\n      <h2>Corvane doesn't know this way.</h2>\n"
         "      <img src=\"/__corvane__/404.png\">\n    </body>\n    </html>";
}

// Ends with the indent right before the message, so the failure test can cut the message out of
// the body by the sizes of this head and the tail.
const std::string PAGE_500_HEAD =
    "    <!DOCTYPE html>\n    <html>\n    <head>\n      <style type=\"text/css\">\n"
    "      body { text-align:center;font-family:helvetica,arial;font-size:22px;\n"
    "        color:#888;margin:20px}\n"
    "      #c {margin:0 auto;width:500px;text-align:left}\n"
    "      pre {text-align:left;font-size:14px;color:#fff;background-color:#222;\n"
    "        font-family:Operator,\"Source Code Pro\",Menlo,Monaco,Inconsolata,monospace;\n"
    "        line-height:1.5;padding:10px;border-radius:2px;overflow:scroll}\n"
    "      </style>\n    </head>\n    <body>\n"
    "      <h2>Corvane has encountered an error. (500)</h2>\n      ";
const std::string PAGE_500_TAIL = "\n    </body>\n    </html>";

// The text is captured by value because the procedure outlives this call. It gives the same page
// whatever the context and the exception.
Corvane::Config::ErrorHandler page(std::string text) {
  return [text](HTTP::ServerContext&, const std::exception&) { return text; };
}

// Routes, error pages and configuration are shared, so each test starts from a reset. A test that
// needs a second clean start calls reset() itself.
class CorvaneFramework : public ::testing::Test {
 protected:
  void SetUp() override { Corvane::testing::reset(); }
};

// One get() call registers both a GET and a HEAD route. The counter shows whether the HEAD route
// runs the block.
TEST_F(CorvaneFramework, GetAndItsHeadRoute) {
  int runs = 0;
  Corvane::get("/about", [&](HTTP::ServerContext&) {
    ++runs;
    return "about us";
  });
  // A block may return nothing; the answer is then an empty 200 with length 0.
  Corvane::get("/quiet", [](HTTP::ServerContext&) {});
  Framework framework;

  Answer get = framework.get("/about");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "about us");
  EXPECT_EQ(get.header("Content-Length"), "8");
  EXPECT_EQ(get.header("Content-Type"), "text/html");
  EXPECT_EQ(get.header("X-Powered-By"), "Corvane");
  EXPECT_EQ(runs, 1);

  Answer head = framework.request("HEAD", "/about");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("X-Powered-By"), "Corvane");
  // The older release runs the GET block for HEAD and announces its length.
  EXPECT_EQ(head.header("Content-Length"), kOlder ? std::optional<std::string>("8") : std::nullopt);
  // The current release answers HEAD without running the block, so the count stays at 1.
  EXPECT_EQ(runs, kOlder ? 2 : 1);

  Answer quiet = framework.get("/quiet");
  EXPECT_EQ(quiet.status, 200);
  EXPECT_EQ(quiet.body, "");
  EXPECT_EQ(quiet.header("Content-Length"), "0");
}

TEST_F(CorvaneFramework, RouteKeys) {
  struct Row {
    const char* method;
    const char* path;
    const char* key;
  };
  // The method is lower-cased and the path appended with its own slash: "PaTcH" and "/a/:id" give
  // "/patch/a/:id". Filter keys, in contrast, keep the verb's case.
  const Row rows[] = {{"GET", "/", "/get/"},
                      {"GET", "/about", "/get/about"},
                      {"HEAD", "/about", "/head/about"},
                      {"delete", "/items", "/delete/items"},
                      {"PaTcH", "/a/:id", "/patch/a/:id"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(Corvane::RouteHandler::radix_path(row.method, row.path), row.key);
  }
  Corvane::get("/users/:id", [](HTTP::ServerContext&) { return ""; });
  // Only get() was called, yet the HEAD lookup succeeds, and its payload is a route of its own
  // with method "HEAD".
  auto found = Corvane::RouteHandler::INSTANCE()->lookup_route("HEAD", "/users/7");
  ASSERT_TRUE(found.found());
  EXPECT_EQ(found.payload().method(), "HEAD");
  EXPECT_EQ(found.params().find("id"), "7");
}

TEST_F(CorvaneFramework, RegistrationFailures) {
  auto block = [](HTTP::ServerContext&) { return "x"; };
  if constexpr (kOlder) {
    Corvane::get("about", block);  // no test of the first character
    EXPECT_TRUE(Corvane::RouteHandler::INSTANCE()->lookup_route("GET", "about").found());
  } else {
    EXPECT_THAT([&] { Corvane::get("about", block); },
                ThrowsMessage<Corvane::Exceptions::InvalidPathStartException>(
                    "Route declaration get \"about\" needs to start with '/', should be get "
                    "\"/about\""));
    // An empty path is refused as well, and the suggested path in the message is then just "/".
    EXPECT_THAT([&] { Corvane::get("", block); },
                ThrowsMessage<Corvane::Exceptions::InvalidPathStartException>(
                    "Route declaration get \"\" needs to start with '/', should be get \"/\""));
    // The refused path must not be left behind in the route tree.
    EXPECT_FALSE(Corvane::RouteHandler::INSTANCE()->lookup_route("GET", "about").found());
  }
  Corvane::get("/twice", block);
  // The second registration throws and the first block stays in force. The requests below check
  // that both the GET and the HEAD route survive the failed attempt.
  EXPECT_THROW(Corvane::get("/twice", [](HTTP::ServerContext&) { return "y"; }),
               Radix::DuplicateError);
  Framework framework;
  EXPECT_EQ(framework.get("/twice").body, "x");
  EXPECT_EQ(framework.request("HEAD", "/twice").status, 200);
}

TEST_F(CorvaneFramework, MissingRouteGivesTheBuiltInPage) {
  Framework framework;
  Answer answer = framework.get("/missing");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.header("Content-Type"), "text/html");
  EXPECT_EQ(answer.body, expected_404_page());

  // Calling process_request() directly, on a context held in memory, bypasses the chain, so the
  // exception itself can be seen instead of the page made from it. Its message names the path
  // without the query: "/missing?x=1" becomes "GET:/missing".
  HTTP::Request request("GET", "/missing?x=1");
  MemoryIO output;
  HTTP::ServerResponse response(output, request);
  HTTP::ServerContext context(request, response);
  EXPECT_THAT([&] { (void)Corvane::RouteHandler::INSTANCE()->process_request(context); },
              ThrowsMessage<Corvane::Exceptions::RouteNotFound>(
                  "Requested path: 'GET:/missing' was not found."));
}

// A registered page takes over whether a block only sets the status, throws after setting it, or
// no route is found at all.
TEST_F(CorvaneFramework, RegisteredPagesReplaceTheBlocksText) {
  Corvane::error(404, page("own 404"));
  // A second page for the same status replaces the first without an error, unlike a second route.
  Corvane::error(404, page("later 404"));
  std::string custom_message;
  Corvane::error(403, [&](HTTP::ServerContext&, const std::exception& e) {
    custom_message = e.what();
    return std::string("forbidden page");
  });
  Corvane::get("/gone", [](HTTP::ServerContext& context) {
    context.response().set_status(404);
    return "block text";
  });
  Corvane::get("/secret", [](HTTP::ServerContext& context) {
    // The status set before the throw is kept, so the 403 page is chosen and not the one for 500.
    // The page procedure gets an exception reading "Rendered error with 403", not the one thrown
    // here.
    context.response().set_status(403);
    throw std::runtime_error("replaced by the page");
    // Never reached; it gives the lambda a text return type instead of void.
    return "";
  });
  Framework framework;
  Answer gone = framework.get("/gone");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "later 404");
  EXPECT_EQ(framework.get("/nowhere").body, "later 404");
  Answer secret = framework.get("/secret");
  EXPECT_EQ(secret.status, 403);
  EXPECT_EQ(secret.body, "forbidden page");
  EXPECT_EQ(custom_message, "Rendered error with 403");
}

// The status belongs to the failure, not to the page: a procedure that sets 200 still ends in a
// 404 answer.
TEST_F(CorvaneFramework, PageProceduresDoNotChooseTheStatus) {
  Corvane::error(404, [](HTTP::ServerContext& context, const std::exception&) {
    context.response().set_status(200);
    // Text that overflows the buffer sends the headers out early, so the 404 has to be in place
    // again before this text is written.
    return std::string(3 * HTTP::ServerResponse::BUFFER_SIZE, 'x');  // overflows the buffer
  });
  Corvane::error(410, [](HTTP::ServerContext&, const std::exception&) -> std::string {
    throw std::runtime_error("page failed");
  });
  Corvane::get("/gone", [](HTTP::ServerContext& context) { context.response().set_status(410); });
  Framework framework;
  Answer missing = framework.get("/missing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body.find(std::string(1000, 'x')) != std::string::npos, true);
  // A failing page leaves the chain: the server's own 500 answer.
  Answer gone = framework.get("/gone");
  EXPECT_EQ(gone.status, 500);
  EXPECT_THAT(gone.body, Not(HasSubstr("Corvane")));
}

// Whether the page shows the report depends on the environment and not on logging: the third row
// logs nothing and still gets the full report.
TEST_F(CorvaneFramework, FailuresGive500WithTheReportOutsideProduction) {
  struct Row {
    const char* env;
    bool logging;
    bool verbose;
  };
  for (const Row row : {Row{"development", true, true}, Row{"production", true, false},
                        Row{"development", false, true}}) {
    SCOPED_TRACE(std::string(row.env) + (row.logging ? " logging" : " quiet"));
    // SetUp() runs once for the whole test, not for each row. Without this reset the second row's
    // get("/fail") would throw Radix::DuplicateError.
    Corvane::testing::reset();
    // The quote and the angle brackets tell the two outputs apart: escaped in the page, unchanged
    // in the log.
    Corvane::get("/fail",
                 [](HTTP::ServerContext&) -> std::string { throw ArgumentError("it's <broken>"); });
    Corvane::config().set_env(row.env);
    Corvane::config().logging = row.logging;
    LogCapture log;
    Framework framework(&log);
    Answer answer = framework.get("/fail");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.header("Content-Type"), "text/html");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    ASSERT_EQ(answer.body.rfind(PAGE_500_HEAD, 0), 0u);
    std::string message = answer.body.substr(PAGE_500_HEAD.size());
    // The sizes are unsigned, so a message shorter than the tail would wrap around in the
    // subtraction below. The ASSERT stops the test before that.
    ASSERT_GE(message.size(), PAGE_500_TAIL.size());
    EXPECT_EQ(message.substr(message.size() - PAGE_500_TAIL.size()), PAGE_500_TAIL);
    message.resize(message.size() - PAGE_500_TAIL.size());
    if (row.verbose) {
      EXPECT_THAT(message,
                  ::testing::StartsWith("<pre>it&#39;s &lt;broken&gt; &#40;ArgumentError&#41;\n"));
      EXPECT_THAT(message, ::testing::EndsWith("</pre>"));
    } else {
      EXPECT_EQ(message, "<p>Something wrong with the server :(</p>");
    }
    std::string logged = log.text();
    if (row.logging) {
      EXPECT_THAT(logged, ::testing::StartsWith("Exception: it's <broken> (ArgumentError)\n"));
      // The pattern has to match the whole text, so its first part takes in the exception report
      // with its line feeds. The request line comes last, written once the exception has been
      // turned into a 500.
      EXPECT_THAT(logged, ::testing::MatchesRegex("(.|\n)*\n[^\n]* 500 GET /fail [^\n]*\n"));
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

// A content type set before the failure stays, even though the built-in page that follows is HTML.
TEST_F(CorvaneFramework, RegisteredServerErrorPageAndContentType) {
  Corvane::get("/json", [](HTTP::ServerContext& context) -> std::string {
    context.response().set_content_type("application/json");
    throw ArgumentError("json");
  });
  {
    // The inner scope ends this framework before reset() clears the shared state it was built
    // from.
    Framework framework;
    Answer answer = framework.get("/json");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_THAT(answer.body, HasSubstr("Corvane has encountered an error. (500)"));
  }
  Corvane::testing::reset();
  Corvane::get("/fail", [](HTTP::ServerContext&) -> std::string { throw ArgumentError("x"); });
  Corvane::error(500, page("our 500"));
  LogCapture log;
  Framework framework(&log);
  Answer answer = framework.get("/fail");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "our 500");
  // A registered page replaces the built-in one but does not keep the exception out of the log.
  EXPECT_THAT(log.text(), ::testing::StartsWith("Exception: x (ArgumentError)\n"));
}

// The init handler's "text/html" is only a default that the block can override, while the header
// it adds stays.
TEST_F(CorvaneFramework, InitHandlerAddsBesideAndKeepsTypes) {
  Corvane::get("/typed", [](HTTP::ServerContext& context) {
    context.response().set_content_type("text/plain");
    return "t";
  });
  Framework framework;
  Answer answer = framework.get("/typed");
  EXPECT_EQ(answer.header("Content-Type"), "text/plain");
  EXPECT_EQ(answer.header("X-Powered-By"), "Corvane");
}

TEST_F(CorvaneFramework, LogLines) {
  Corvane::get("/about", [](HTTP::ServerContext&) { return "a"; });
  LogCapture log;
  Framework framework(&log);
  framework.get("/about?x=1");
  // The line names the method as sent, POST, and not the DELETE from the form.
  framework.request("POST", "/about", "Content-Type: application/x-www-form-urlencoded\r\n",
                    "_method=DELETE");
  framework.get("/missing");
  // For an absolute target the line keeps only the path and the query. The next request shows that
  // an empty query keeps its question mark.
  framework.get("http://test/about?y=2");
  framework.get("/about?");
  // The groups used below are status, method and target. The time stamp and the elapsed time vary
  // from run to run, so only their form is checked.
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} (\d{3}) (\S+) (\S+) (\d+\.\d{1,2})(ms|µs))");
  std::vector<std::string> seen;
  std::string text = log.text();
  std::size_t start = 0;
  // Each pass moves the start past a line feed, so it reaches the end of the text only when the
  // last line is terminated: "a\nb" would leave it at 2 of 3.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch match;
    std::string one = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(one, match, line)) << one;
    seen.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
  }
  EXPECT_EQ(start, text.size()) << "every line ends in a line feed";
  // Comparing the whole list also proves that each request left exactly one line, in the order of
  // the requests.
  EXPECT_THAT(seen,
              ::testing::ElementsAre("200 GET /about?x=1", "404 POST /about", "404 GET /missing",
                                     "200 GET /about?y=2", "200 GET /about?"));
}

// With rescue_errors off, the exception for the missing route passes through the log handler
// before it can write its line. The server then answers with its own 500 instead of a 404.
TEST_F(CorvaneFramework, WithoutExceptionPagesAMissingRouteLeavesNoLine) {
  Corvane::config().rescue_errors = false;
  LogCapture log;
  Framework framework(&log);
  EXPECT_EQ(framework.get("/missing").status, 500);
  EXPECT_EQ(log.text(), "");
}

TEST(CorvaneLog, ElapsedText) {
  struct Row {
    std::int64_t ticks;  // 0.1 µs each
    const char* text;
  };
  // From 10,000 ticks, which is 1 ms, the text is in milliseconds, below that in microseconds. At
  // most two decimals are kept, rounded, and at least one: 12,350 ticks are 1.235 ms and give
  // "1.24ms", 12,349 give "1.23ms", and 30,000 give "3.0ms".
  const Row rows[] = {
      {125'000, "12.5ms"},
      {30'000, "3.0ms"},
      {12'346, "1.23ms"},
      {12'350, "1.24ms"},
      {12'349, "1.23ms"},
      {10'000, "1.0ms"},
      {9'990, "999.0µs"},
      {2'500, "250.0µs"},
      {1, "0.1µs"},
      {0, "0.0µs"},
      {-5, "-0.5µs"},
      {9'999, "999.9µs"},
      {36'000'000'000, "3600000.0ms"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Corvane::CommonLogHandler::elapsed_text(Time::Span::from_ticks(row.ticks)), row.text);
  }
}

TEST(CorvaneLog, LogWritesOneLineThroughTheLogger) {
  // This test has no fixture, so it resets the shared configuration itself.
  Corvane::testing::reset();
  LogCapture log;
  Corvane::config().set_logger(std::make_shared<Corvane::CommonLogHandler>(log.file()));
  Corvane::log("abc");
  EXPECT_EQ(log.text(), "abc\n");
  Corvane::config().set_logger(std::make_shared<Corvane::NullLogHandler>());
  // Nothing is compared here: with the null logger the call only has to return.
  Corvane::log("gone");
}

// The output close: the buffered bytes while nothing has gone out, or with a
// "Content-Range"; nothing for HEAD.
TEST(CorvaneOutput, CloseSetsTheLength) {
  struct Row {
    const char* name;
    const char* method;
    std::size_t body;
    bool flush_first;
    bool content_range;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"buffered body", "GET", 5, false, false, "5"},
      {"empty body", "GET", 0, false, false, "0"},
      {"headers already sent", "GET", 5, true, false, "99"},
      {"headers sent, with a range", "GET", 5, true, true, "5"},
      {"HEAD", "HEAD", 5, false, false,
       kOlder ? std::optional<std::string>("5") : std::optional<std::string>("99")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HTTP::Request request(row.method, "/");
    MemoryIO output;
    HTTP::ServerResponse response(output, request);
    // A length that matches no row's body. Finding 99 afterwards means that close_output() left
    // the header alone.
    response.set_content_length(99);
    if (row.content_range) response.headers().set("Content-Range", "bytes 0-4/10");
    // Flushing before the body is written sends the headers, which is the state in which the
    // length is left at 99 unless there is a "Content-Range".
    if (row.flush_first) response.flush();
    response.write(std::string(row.body, 'b'));
    Corvane::close_output(response);
    // The header table is read rather than the output, since in the flushed rows the header bytes
    // went out before close_output() ran.
    EXPECT_EQ(response.headers().get("Content-Length"), row.expected);
  }
}

// image_route() closes the response itself for a missing image. The handlers after it must cope
// with a closed response: no exception in the log, and no 404 page in place of the empty body.
TEST_F(CorvaneFramework, BlockThatClosesTheResponseLeavesNoFailure) {
  Corvane::get("/__corvane__/:image",
               [](HTTP::ServerContext& context) { Corvane::image_route(context); });
  LogCapture log;
  Framework framework(&log);
  Answer answer = framework.get("/__corvane__/nothing.png");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, "");
  EXPECT_THAT(log.text(), Not(HasSubstr("Exception")));
}

}  // namespace
