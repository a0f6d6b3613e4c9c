// brindlow end to end: the built program as a process on 127.0.0.1, talked to
// with raw HTTP/1.1, so that every header and byte it sends is checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brindlow/test/brindlow_process.h"
#include "platform/http/server_test_support.h"
#include "platform/runtime/child_process.h"

namespace {

using BrindlowTest::BrindlowProcess;
using BrindlowTest::get_request;
using HTTP::testing::RawClient;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string GREETING_HEAD =
    "HTTP/1.1 200 OK\r\n"
    "X-Powered-By: Corvane\r\n"
    "Content-Type: text/html\r\n"
    "Content-Length: 13\r\n";

// The older release's 404 page: the current one without the style rule for the image.
const std::string OLDER_404_PAGE =
    "    <!DOCTYPE html>\n"
    "    <html>\n"
    "    <head>\n"
    "      <style type=\"text/css\">\n"
    "      body { text-align:center;font-family:helvetica,arial;font-size:22px;\n"
    "        color:#888;margin:20px}\n"
    "      #c {margin:0 auto;width:500px;text-align:left}\n"
    "      </style>\n"
    "    </head>\n"
    "    <body>\n"
    "      <h2>Corvane doesn't know this way.</h2>\n"
    "      <img src=\"/__corvane__/404.png\">\n"
    "    </body>\n"
    "    </html>";

const std::string OLDER_404_ANSWER =
    "HTTP/1.1 404 Not Found\r\n"
    "X-Powered-By: Corvane\r\n"
    "Content-Type: text/html\r\n"
    "Content-Length: " +
    std::to_string(OLDER_404_PAGE.size()) + "\r\nConnection: close\r\n\r\n" + OLDER_404_PAGE;

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
  return {std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()};
}

// Waits (at most 10 s) until the number of entries in `folder` satisfies
// `wanted`; the program notices a client's bytes or its leaving in a task of
// its own.
template <typename Wanted>
bool wait_for_entries_where(const std::filesystem::path& folder, Wanted wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!wanted(entries(folder).size())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
bool wait_for_entries(const std::filesystem::path& folder, std::size_t count) {
  return wait_for_entries_where(folder, [&](std::size_t n) { return n == count; });
}
bool wait_for_at_most_entries(const std::filesystem::path& folder, std::size_t count) {
  return wait_for_entries_where(folder, [&](std::size_t n) { return n <= count; });
}

// A multipart body with two file fields, large enough that the program writes
// the first file to its temporary file before the body has all arrived.
constexpr std::string_view BOUNDARY = "brindlow-boundary";
std::string two_files_body() {
  std::string body;
  for (const char* name : {"first", "second"}) {
    body += "--" + std::string(BOUNDARY) + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"; filename=\"" + name + ".txt\"\r\nContent-Type: text/plain\r\n\r\n" +
            std::string(64 * 1024, name[0]) + "\r\n";
  }
  return body + "--" + std::string(BOUNDARY) + "--\r\n";
}
std::string multipart_head(std::string_view path, std::size_t length) {
  return "POST " + std::string(path) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
         std::string(BOUNDARY) + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Every test ends the program with SIGINT: it must end with status 0, having
// written nothing on either stream, whatever the test sent it.
class Brindlow : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(brindlow_.interrupt(), 0);
    EXPECT_EQ(brindlow_.output(), "");
    EXPECT_EQ(brindlow_.errors(), "");
  }

  BrindlowProcess brindlow_{{{"public/favicon.ico", "an icon"},
                             {"public/clip.mp4", "a clip"},
                             {"public/style.css", "p {}"}}};
};

// Pipelined on one connection: a HEAD answer that carried a body would run
// into the answer after it.
TEST_F(Brindlow, GetAndHeadOfTheGreetingExactly) {
  const std::string answer = brindlow_.exchange(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
      get_request("/"));
  const std::string get = GREETING_HEAD + "\r\nHello, World!";
  const std::string head = GREETING_HEAD + "\r\n";
  const std::string last_get = GREETING_HEAD + "Connection: close\r\n\r\nHello, World!";
  EXPECT_EQ(answer, get + head + last_get);
}

TEST_F(Brindlow, EverythingElseGetsTheOlder404Page) {
  const std::string requests[] = {
      get_request("/missing"),
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\nConnection: close\r\n\r\na=1",
      "DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(brindlow_.exchange(request), OLDER_404_ANSWER);
  }
}

// The upload's temporary files exist while the body arrives and are gone when
// the answer is complete, while the connection is still open.
TEST_F(Brindlow, UploadTemporaryFilesGoneOnceAnswered) {
  const std::string body = two_files_body();
  for (const char* path : {"/", "/upload"}) {
    SCOPED_TRACE(path);
    RawClient client(brindlow_.port());
    ASSERT_TRUE(client.connected());
    const std::size_t half = body.size() * 3 / 4;  // inside the second file
    client.send(multipart_head(path, body.size()) + body.substr(0, half));
    ASSERT_TRUE(wait_for_entries(brindlow_.tmpdir(), 2));
    client.send(body.substr(half));
    const std::string answer = client.receive("</html>");
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_THAT(answer, HasSubstr(OLDER_404_PAGE));
    EXPECT_EQ(entries(brindlow_.tmpdir()).size(), 0u);
  }
}

// A client that leaves at any point of an upload, by an orderly close or a
// reset, leaves no temporary file, and the program serves the next client.
TEST_F(Brindlow, UploadCutAnywhereLeavesNoTemporaryFile) {
  const std::string body = two_files_body();
  const std::string request = multipart_head("/", body.size()) + body;
  const std::size_t body_start = request.size() - body.size();
  struct Row {
    std::size_t cut;
    std::size_t files;  // the temporary files that exist when the client leaves
  };
  const Row rows[] = {
      {40, 0},                                    // in the request head
      {body_start + 10, 0},                       // in the first part's head
      {body_start + body.size() / 4, 1},          // in the first file
      {body_start + body.size() * 3 / 4, 2},      // in the second file
      {request.size() - BOUNDARY.size() - 6, 2},  // before the closing delimiter
  };
  for (const Row& row : rows) {
    for (bool reset : {false, true}) {
      SCOPED_TRACE(std::to_string(row.cut) + (reset ? " reset" : " close"));
      {
        RawClient client(brindlow_.port());
        client.send(request.substr(0, row.cut));
        ASSERT_TRUE(wait_for_entries(brindlow_.tmpdir(), row.files));
        if (reset) client.reset();
      }
      EXPECT_TRUE(wait_for_entries(brindlow_.tmpdir(), 0));
    }
  }
  EXPECT_THAT(brindlow_.exchange(get_request("/")), HasSubstr("\r\n\r\nHello, World!"));
}

// A request that fails inside the chain gets the 500 page; its report goes to
// the null logger, so the fixture finds both streams empty.
TEST_F(Brindlow, FailingRequestGetsThe500PageAndWritesNothing) {
  const std::string body = "--" + std::string(BOUNDARY) + "\r\nno header end";
  const std::string answer = brindlow_.exchange(
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
      std::string(BOUNDARY) + "\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_THAT(answer, HasSubstr("<pre>"));
}

TEST_F(Brindlow, StaticFilesWithoutNosniffAndWithoutIcoOrMp4Types) {
  struct Row {
    const char* path;
    const char* type;
    const char* body;
  };
  const Row rows[] = {
      {"/favicon.ico", "application/octet-stream", "an icon"},
      {"/clip.mp4", "application/octet-stream", "a clip"},
      {"/style.css", "text/css", "p {}"},  // the table's other entries stay
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string answer = brindlow_.exchange(get_request(row.path));
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(answer, HasSubstr("\r\nContent-Type: " + std::string(row.type) + "\r\n"));
    EXPECT_THAT(answer, Not(HasSubstr("X-Content-Type-Options")));
    EXPECT_THAT(answer, testing::EndsWith(std::string("\r\n\r\n") + row.body));
  }
}

// The image is sent whole and as it is, whatever the request asks for.
TEST_F(Brindlow, ImageRouteSendsTheBytesAsTheyAre) {
  const std::string png =
      HTTP::testing::contents(brindlow_.folder() / "lib/corvane/images/404.png");
  ASSERT_FALSE(png.empty());
  const std::string whole =
      "HTTP/1.1 200 OK\r\nX-Powered-By: Corvane\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(png.size()) + "\r\nConnection: close\r\n\r\n" + png;
  for (const char* headers :
       {"", "Range: bytes=0-9\r\n", "Range: bytes=10-\r\n", "Accept-Encoding: gzip, deflate\r\n"}) {
    SCOPED_TRACE(headers);
    EXPECT_EQ(brindlow_.exchange(get_request("/__corvane__/404.png", headers)), whole);
  }
  const std::string missing = brindlow_.exchange(get_request("/__corvane__/missing.png"));
  EXPECT_THAT(missing, StartsWith("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_THAT(missing, testing::EndsWith("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
}

// SIGINT while a client is idle on a kept-alive connection and another is in
// the middle of its request.
TEST_F(Brindlow, InterruptWithClientsConnected) {
  RawClient idle(brindlow_.port());
  idle.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_THAT(idle.receive("Hello, World!"), StartsWith("HTTP/1.1 200 OK\r\n"));
  RawClient halfway(brindlow_.port());
  halfway.send("GET / HTTP/1.1\r\nHost: 12");
  EXPECT_EQ(brindlow_.interrupt(), 0);
}

// Clients on threads of their own, each a random series of whole exchanges,
// uploads and uploads cut short: every whole answer is exact, and in the end
// no temporary file is left and the program still answers.
TEST_F(Brindlow, ClientsInterleavedAtRandom) {
  const std::string body = two_files_body();
  const std::string upload = multipart_head("/", body.size()) + body;
  const std::string greeting = GREETING_HEAD + "Connection: close\r\n\r\nHello, World!";
  const std::string greeting_twice = GREETING_HEAD + "\r\nHello, World!" + greeting;
  constexpr int CLIENTS = 6;
  constexpr int STEPS = 25;
  std::vector<std::vector<std::string>> faults(CLIENTS);
  std::atomic<std::size_t> resets = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c));  // a fixed series per client
      for (int step = 0; step < STEPS; ++step) {
        const std::string where = std::to_string(c) + "/" + std::to_string(step) + ": ";
        RawClient client(brindlow_.port());
        switch (random() % 4) {
          case 0: {
            client.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get_request("/"));
            std::string answer = client.receive();
            if (answer != GREETING_HEAD + "\r\n" + greeting) faults[c].push_back(where + answer);
            break;
          }
          case 1: {
            client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get_request("/"));
            std::string answer = client.receive();
            if (answer != greeting_twice) faults[c].push_back(where + answer);
            break;
          }
          case 2: {
            client.send(upload);
            std::string answer = client.receive("</html>");
            if (!answer.starts_with("HTTP/1.1 404 Not Found\r\n")) {
              faults[c].push_back(where + answer);
            }
            break;
          }
          default:
            client.send(upload.substr(0, random() % upload.size()));
            if (random() % 2) {
              client.reset();
              ++resets;
            }
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (const std::vector<std::string>& client_faults : faults) {
    for (const std::string& fault : client_faults) ADD_FAILURE() << fault;
  }
  // A reset that reaches the program together with the last bytes before it is
  // not told apart from them by the event loop, so such an upload keeps its
  // files until the body's time limit: each reset may leave its two files.
  // Everything else is gone once its answer is complete or its client closed.
  EXPECT_TRUE(wait_for_at_most_entries(brindlow_.tmpdir(), 2 * resets.load()));
  EXPECT_EQ(brindlow_.exchange(get_request("/")), greeting);
}

// With every descriptor it may open in use, brindlow neither fails nor ends:
// it serves again once the clients leave.
TEST(BrindlowDescriptors, ServesAgainAfterRunningOut) {
#if defined(SANITIZE_ADDRESS)
  // The sanitizers' type checks open a pipe to test whether memory is readable;
  // in a process without a free descriptor every such check reports a fault.
  GTEST_SKIP() << "the sanitizers need free descriptors of their own";
#endif
  BrindlowProcess brindlow({}, /*descriptor_limit=*/32);
  {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 64; ++i) {
      clients.push_back(std::make_unique<RawClient>(brindlow.port()));
      clients.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
  }
  EXPECT_THAT(brindlow.exchange(get_request("/")), HasSubstr("\r\n\r\nHello, World!"));
  EXPECT_EQ(brindlow.interrupt(), 0);
  EXPECT_EQ(brindlow.output(), "");
  EXPECT_EQ(brindlow.errors(), "");
}

// Run to its end: in the "test" environment run() returns right after the
// ready line, which the null logger swallows only when logging is already
// off by then; "-h" is the one thing brindlow ever writes.
TEST(BrindlowStartUp, ReadyLineSilentAndHelpShown) {
  const ChildProcess::Result test_env =
      ChildProcess::run("/usr/bin/env", {"CORVANE_ENV=test", BRINDLOW_PATH}, "");
  EXPECT_EQ(test_env.status, 0);
  EXPECT_EQ(test_env.out, "");
  EXPECT_EQ(test_env.err, "");
  const ChildProcess::Result help = ChildProcess::run(BRINDLOW_PATH, {"-h"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("    -b HOST, --bind HOST "));
  EXPECT_THAT(help.out, HasSubstr("\n    -h, --help "));
}

}  // namespace
