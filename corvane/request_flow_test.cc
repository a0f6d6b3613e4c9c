// What the chain does with a request's form: the "_method" override, the URL
// parameters, form failures and the removal of upload temporary files at the
// end of the request. Built against both releases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corvane/corvane.h"
#include "corvane/param_parser.h"
#include "corvane/release.h"
#include "corvane/test_support.h"
#include "corvane/upload_test_support.h"
#include "platform/text/html.h"

namespace {

using Corvane::testing::Answer;
using Corvane::testing::Framework;
using ::testing::HasSubstr;

// Header constants end in their own CRLF because they are put into a request as they stand, one of
// them by plain concatenation further down.
const std::string FORM = "Content-Type: application/x-www-form-urlencoded\r\n";
// The boundary has to match the "--XyZ" delimiters that multipart() and the closing "--XyZ--"
// write.
const std::string MULTIPART_HEADER = "Content-Type: multipart/form-data; boundary=XyZ\r\n";

// Builds one part without the closing delimiter, so calls can be joined with + and the caller ends
// the body with "--XyZ--\r\n". For ("_method", "PUT") the result is the delimiter line, a
// Content-Disposition line with name="_method", a blank line and "PUT".
std::string multipart(std::string_view name, std::string_view value,
                      std::optional<std::string_view> filename = std::nullopt) {
  std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"";
  // An absent file name and an empty one differ: "" still writes filename="", and the part then
  // counts as an upload in the tests below.
  if (filename) part += "; filename=\"" + std::string(*filename) + "\"";
  return part + "\r\n\r\n" + std::string(value) + "\r\n";
}

class CorvaneRequestFlow : public UploadFolder {
 protected:
  void SetUp() override {
    // The override hides the base version, so the upload folder is set up only through this
    // explicit call.
    UploadFolder::SetUp();
    Corvane::testing::reset();
  }
};

// The three routes share one path and answer different words, so the body alone tells which method
// the router used.
TEST_F(CorvaneRequestFlow, MethodOverride) {
  // The text is captured by value because the handler is stored in the router and runs long after
  // this call has returned.
  auto answer_with = [](std::string text) { return [text](HTTP::ServerContext&) { return text; }; };
  Corvane::RouteHandler& routes = *Corvane::RouteHandler::INSTANCE();
  routes.add_route("POST", "/items", answer_with("posted"));
  routes.add_route("DELETE", "/items", answer_with("deleted"));
  routes.add_route("PUT", "/items", answer_with("put"));
  std::string not_found;
  // Keeps the exception's text for the check after the loop. Only the "patch" row gets here, so no
  // other row overwrites it.
  Corvane::error(404, [&](HTTP::ServerContext&, const std::exception& e) {
    not_found = e.what();
    return std::string("404");
  });
  struct Row {
    const char* target;
    std::string headers;
    std::string body;
    const char* answer;
  };
  const Row rows[] = {
      {"/items", FORM, "_method=delete", "deleted"},
      {"/items", FORM, "_method=DeLeTe&_method=put", "deleted"},  // the first value counts
      {"/items", FORM, "_method=get", "posted"},
      {"/items", FORM, "_method=post", "posted"},
      {"/items", FORM, "_method=patch", "404"},          // a valid override without a route
      {"/items?_method=delete", FORM, "a=1", "posted"},  // the query does not count
      {"/items", MULTIPART_HEADER, multipart("_method", "PUT") + "--XyZ--\r\n", "put"},
      {"/items", "Content-Type: text/plain\r\n", "_method=delete", "posted"},
  };
  Framework framework;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(framework.request("POST", row.target, row.headers, row.body).body, row.answer);
  }
  // RouteNotFound names the override and not the POST that was sent, which shows that the lookup
  // used "patch".
  EXPECT_EQ(not_found, "Requested path: 'patch:/items' was not found.");
  // Only POST is examined.
  EXPECT_EQ(framework.request("PUT", "/items", FORM, "_method=delete").body, "put");
}

// The pattern's ":id" takes one path segment, and the block reads it from the URL parameters in
// decoded form: "a%20b" arrives as "a b".
TEST_F(CorvaneRequestFlow, ParamsCarryTheRoutesSegments) {
  Corvane::get("/users/:id", [](HTTP::ServerContext& context) {
    std::shared_ptr<Corvane::ParamParser> params = Corvane::params(context);
    // Compares pointers: a second call within the request must return the same parser, not an
    // equal one parsed anew.
    EXPECT_EQ(params, Corvane::params(context));
    return std::string(params->url().find("id").value_or("none"));
  });
  Framework framework;
  EXPECT_EQ(framework.get("/users/7").body, "7");
  EXPECT_EQ(framework.get("/users/a%20b").body, "a b");
}

// Upload temporary files go when the request ends, whatever became of it; a
// block sees them while it runs.
TEST_F(CorvaneRequestFlow, UploadFilesAreRemovedWithTheRequest) {
  std::vector<bool> seen_in_block;
  // Adds one entry for each upload, so the length of the list also tells how many files the parser
  // made.
  auto look = [&](HTTP::ServerContext& context) {
    for (const auto& [name, upload] : Corvane::params(context)->files()) {
      seen_in_block.push_back(std::filesystem::exists(upload.tmpfile().path()));
    }
  };
  Corvane::RouteHandler::INSTANCE()->add_route("POST", "/upload", [&](HTTP::ServerContext& c) {
    look(c);
    return "stored";
  });
  // The return type is spelled out because a body that only throws would deduce void and be
  // adapted as a block without a result.
  Corvane::RouteHandler::INSTANCE()->add_route("POST", "/fail",
                                               [&](HTTP::ServerContext& c) -> std::string {
                                                 look(c);
                                                 throw ArgumentError("failed");
                                               });
  // Three parts but two uploads: "a" has a file name, "b" an empty one, and "t" has none and stays
  // a plain field. Hence two entries in seen_in_block.
  const std::string body = multipart("a", "one", "a.txt") + multipart("b", "two", "") +
                           multipart("t", "text") + "--XyZ--\r\n";
  struct Row {
    const char* target;
    int status;
  };
  Framework framework;
  for (const Row row : {Row{"/upload", 200}, Row{"/nowhere", 404}, Row{"/fail", 500}}) {
    SCOPED_TRACE(row.target);
    // Without this the entries of "/upload" would still be there when "/fail" is checked.
    seen_in_block.clear();
    Answer answer = framework.request("POST", row.target, MULTIPART_HEADER, body);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(entries(), std::vector<std::string>()) << "temporary files left behind";
    // For "/nowhere" no block runs, so there is nothing to compare; that row only checks that the
    // folder is empty.
    if (row.status != 404) {
      EXPECT_EQ(seen_in_block, std::vector<bool>({true, true}));
    }
  }
}

// The older release removes them already in the route handler's clean-up, so
// an error page made afterwards finds them gone; the current one removes them
// when the exchange ends.
TEST_F(CorvaneRequestFlow, WhenUploadFilesGo) {
  // Neither release can produce 99, so a page that never ran fails the check below.
  std::size_t files_seen_by_page = 99;
  Corvane::error(404, [&](HTTP::ServerContext&, const std::exception&) {
    files_seen_by_page = entries().size();
    return std::string("missing");
  });
  Framework framework;
  const std::string body = multipart("a", "one", "a.txt") + "--XyZ--\r\n";
  EXPECT_EQ(framework.request("POST", "/nowhere", MULTIPART_HEADER, body).body, "missing");
  // In the older release finish_request() deletes the file before the exception reaches the page,
  // which counts 0. In the current one the single upload is still there and counts 1.
  EXPECT_EQ(files_seen_by_page, Corvane::Release::kOlder ? 0u : 1u);
  EXPECT_EQ(entries(), std::vector<std::string>());
}

// Clients that go away at every point of an upload, several at a time: no
// temporary file outlives its request, and the server goes on answering.
TEST_F(CorvaneRequestFlow, ClientsLeavingMidUploadLeaveNoFiles) {
  Corvane::RouteHandler::INSTANCE()->add_route("POST", "/upload", [](HTTP::ServerContext& c) {
    return std::to_string(Corvane::params(c)->files().size());
  });
  Corvane::get("/", [](HTTP::ServerContext&) { return "alive"; });
  const std::string body = multipart("a", std::string(3000, 'x'), "a.bin") +
                           multipart("b", "short", "b.txt") + "--XyZ--\r\n";
  // Content-Length announces the whole body even when a client sends less, so a request cut inside
  // the body leaves the server waiting for the rest.
  const std::string raw = "POST /upload HTTP/1.1\r\nHost: t\r\n" + MULTIPART_HEADER +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // A reset that arrives together with the bytes before it is not told apart
  // from them, so that connection ends at the body's time limit: shorten it.
  HTTP::testing::ScaledTimeLimits limits(0.01);
  Framework framework;
  std::vector<std::size_t> cuts;
  // Cuts fall after 1, 98, 195 and so on bytes, in the headers as well as in the parts. The full
  // length is added separately, so one client sends a complete request.
  for (std::size_t cut = 1; cut < raw.size(); cut += 97) cuts.push_back(cut);
  cuts.push_back(raw.size());
  framework.live().run_client([&] {
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      // The index is captured by value because the loop changes it while the threads run; the rest
      // is shared by reference until the joins.
      clients.emplace_back([&, i] {
        HTTP::testing::RawClient client(framework.live().port());
        client.send(std::string_view(raw).substr(0, cuts[i]));
        // Even clients break the connection off. Odd ones end only their sending side and then
        // read, and what they receive is ignored because a cut request promises no particular
        // answer.
        if (i % 2 == 0) {
          client.reset();
        } else {
          client.shutdown_write();
          (void)client.receive();
        }
      });
    }
    // Joined inside the callback, so no thread outlives the vector or the locals it refers to.
    for (std::thread& client : clients) client.join();
  });
  EXPECT_EQ(framework.get("/").body, "alive");
  EXPECT_EQ(framework.request("POST", "/upload", MULTIPART_HEADER, body).body, "2");
  // The server may notice a departed client only after the threads have ended, so the folder is
  // polled for up to 10 seconds. The check after the loop reports what is left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!entries().empty() && std::chrono::steady_clock::now() < deadline) {
    framework.live().run_client([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
  }
  EXPECT_EQ(entries(), std::vector<std::string>()) << "temporary files left behind";
}

// "/anything" has no route, yet 500 is expected and not 404: the form failure comes out ahead of
// RouteNotFound.
TEST_F(CorvaneRequestFlow, FormFailuresGiveTheServerErrorPage) {
  struct Row {
    std::string headers;
    std::string body;
    const char* message;
  };
  // The bodies get further step by step: nothing at all, no boundary, no parts, a broken
  // delimiter, then a complete delimiter with unusable part headers. "--XyZ" ends right after the
  // delimiter, so it fails on the padding and not on the delimiter itself.
  const Row rows[] = {
      {MULTIPART_HEADER, "", "Cannot extract form-data from HTTP request: body is empty"},
      {"Content-Type: multipart/form-data\r\n", "--XyZ--",
       "Cannot extract form-data from HTTP request: could not find boundary in Content-Type"},
      {MULTIPART_HEADER, "--XyZ--\r\n", "Failed to parse multipart message: no parts"},
      {MULTIPART_HEADER, "no delimiter",
       "Failed to parse multipart message: EOF reading delimiter"},
      {MULTIPART_HEADER, "--XyZ",
       "Failed to parse multipart message: EOF reading delimiter padding"},
      {MULTIPART_HEADER, "--XyZ x\r\n",
       "Failed to parse multipart message: padding contained non-whitespace character"},
      {MULTIPART_HEADER, "--XyZ\r\nX-Other: 1\r\n\r\nc\r\n--XyZ--",
       "Failed to parse form-data: Content-Disposition not found"},
      {MULTIPART_HEADER, "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\nc\r\n--XyZ--",
       "Invalid Content-Disposition: not form-data"},
      {MULTIPART_HEADER, "--XyZ\r\nContent-Disposition: form-data\r\n\r\nc\r\n--XyZ--",
       "Invalid Content-Disposition: no name field"},
  };
  // Declared before the framework that holds its address, so it is destroyed after it.
  Corvane::testing::LogCapture log;
  Framework framework(&log);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    Answer answer = framework.request("POST", "/anything", row.headers, row.body);
    EXPECT_EQ(answer.status, 500);
    // The page shows the message escaped for HTML while the log has it raw, hence the two forms.
    EXPECT_THAT(answer.body, HasSubstr(html_escape(row.message)));
    // No message is contained in one of an earlier row, so text logged before cannot satisfy this
    // check.
    EXPECT_THAT(log.text(), HasSubstr(std::string("Exception: ") + row.message));
  }
}

}  // namespace
