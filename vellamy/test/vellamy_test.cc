// vellamy as a process over loopback: its pages byte for byte, the active
// navigation item, what gets the 404 page, and the public folder beside the routes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "vellamy/test/vellamy_process.h"

namespace {

using testing::HasSubstr;
using VellamyTest::Answer;
using VellamyTest::VellamyProcess;

std::string golden(const std::string& name) {
  return HTTP::testing::contents(std::string(VELLAMY_TESTDATA) + "/" + name);
}

// The href of every navigation item marked active, in page order.
std::vector<std::string> active_items(const std::string& page) {
  // Static, so the pattern is compiled once and reused by later calls.
  static const std::regex item(R"re(<li class="active"><a href="([^"]*)")re");
  std::vector<std::string> items;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), item); it != std::sregex_iterator();
       ++it) {
    // Group 1 is the href alone; it is copied into the list as a string of its own.
    items.push_back((*it)[1]);
  }
  return items;
}

// Returns the text between the first title tags, or "" when either tag is absent. The opening tag
// is 7 characters long: with it at 0 and the closing tag at 11, the 4 characters from index 7 are
// returned.
std::string title(const std::string& page) {
  const std::size_t start = page.find("<title>");
  const std::size_t end = page.find("</title>");
  if (start == std::string::npos || end == std::string::npos) return "";
  return page.substr(start + 7, end - start - 7);
}

// One process serves all tests of this fixture, started before the first and deleted after the
// last. Its log therefore grows from test to test, and a test that stops the program or needs its
// own public files has to start a separate process.
class Vellamy : public testing::Test {
 protected:
  static void SetUpTestSuite() { process_ = new VellamyProcess(); }
  static void TearDownTestSuite() {
    delete process_;
    process_ = nullptr;
  }
  static VellamyProcess* process_;
};
VellamyProcess* Vellamy::process_ = nullptr;

TEST_F(Vellamy, ServesEachPageAsItsGoldenFile) {
  for (const char* page : {"/", "/about", "/contact"}) {
    SCOPED_TRACE(page);
    const Answer answer = process_->get(page);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "text/html");
    EXPECT_EQ(answer.header("x-powered-by"), "Corvane");
    EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size()));
    // "/about" becomes "about" and so about.html; "/" would leave an empty name, so it is mapped
    // to home by hand.
    const std::string file = std::string(page) == "/" ? "home" : std::string(page).substr(1);
    EXPECT_EQ(answer.body, golden(file + ".html"));
  }
}

TEST_F(Vellamy, MarksTheItemWhosePathIsExactlyTheRequestPath) {
  struct Row {
    const char* resource;
    const char* title;
    std::vector<std::string> active;
  };
  const Row rows[] = {
      {"/", "Home | App's name", {"/"}},
      {"/about", "About | App's name", {"/about"}},
      {"/contact", "Contact | App's name", {"/contact"}},
      {"/?x=1", "Home | App's name", {"/"}},  // the query is no part of the path
      {"/about?x=1", "About | App's name", {"/about"}},
      {"/about/", "About | App's name", {}},  // routed to the about page, but not its path
      {"/contact/", "Contact | App's name", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resource);
    const Answer answer = process_->get(row.resource);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(title(answer.body), row.title);
    // Comparing the whole list also catches a second active item, and an empty list requires that
    // none is marked.
    EXPECT_EQ(active_items(answer.body), row.active);
  }
}

TEST_F(Vellamy, AnswersWhatHasNoRouteWithThe404Page) {
  struct Row {
    const char* method;
    const char* resource;
    const char* body;
  };
  // The rows vary one thing at a time: an unknown path, a method without a route on a known path,
  // or a different letter case.
  const Row rows[] = {
      {"GET", "/account/login", ""},
      {"GET", "/account/register", ""},
      {"POST", "/contact", "=you%40example.com"},  // the newsletter form: a field without a name
      {"GET", "/About", ""},                       // paths keep their case
      {"GET", "/css/bootstrap.css", ""},           // linked, but not carried
      {"GET", "/js/bootstrap.js", ""},
      {"DELETE", "/", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.resource);
    const Answer answer = process_->request(row.method, row.resource, row.body);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.header("content-type"), "text/html");
    // The titles of the three pages contain this text, so its absence shows that none of them was
    // sent along with the 404 status.
    EXPECT_THAT(answer.body, testing::Not(HasSubstr("App's name")));
  }
}

TEST_F(Vellamy, ServesTheFrameworkImageOfThe404Page) {
  const Answer answer = process_->get("/__corvane__/404.png");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "image/png");
  // These are the first six bytes of the PNG signature. The hex escape ends at "P", which is not a
  // hex digit.
  EXPECT_TRUE(answer.body.starts_with("\x89PNG\r\n"));
}

// The HEAD request reaches the GET route's result, status and content type included, while the
// body stays empty.
TEST_F(Vellamy, HeadAnswersWithoutThePage) {
  const Answer answer = process_->request("HEAD", "/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.header("content-type"), "text/html");
}

TEST_F(Vellamy, EachOfFiftyConcurrentRequestsGetsItsOwnWholePage) {
  const std::array<std::string, 3> pages = {"/", "/about", "/contact"};
  const std::array<std::string, 3> goldens = {golden("home.html"), golden("about.html"),
                                              golden("contact.html")};
  // Sized before any thread starts, so the elements never move and each thread writes only its
  // own.
  std::vector<Answer> answers(50);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // `i` is captured by value because the loop changes it while threads run; the rest is shared
    // by reference. Request 49 asks for pages[1], "/about", as 49 % 3 is 1.
    clients.emplace_back([&, i] { answers[i] = process_->get(pages[i % 3]); });
  }
  // All threads must be joined before the answers are read, and before the vectors they refer to
  // go away.
  for (std::thread& client : clients) client.join();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].status, 200);
    // Compared inside EXPECT_TRUE so that a failure prints this short message and not two whole
    // pages.
    EXPECT_TRUE(answers[i].body == goldens[i % 3]) << "not the whole page of " << pages[i % 3];
  }
}

TEST_F(Vellamy, KeepsServingWhenPeersLeaveMidExchange) {
  const std::string request = "GET /contact HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The peer leaves after sending nothing, "GET /", the request line up to "HTTP/1.", or the whole
  // request. Each cut is tried with both ways of leaving, eight in all.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{20}, request.size()}) {
    for (bool reset : {false, true}) {
      SCOPED_TRACE(std::to_string(cut) + (reset ? " reset" : " closed"));
      process_->abandon(std::string_view(request).substr(0, cut), reset);
      // A complete request after each abandoned one shows that the program still answers with the
      // right page.
      EXPECT_EQ(process_->get("/contact").body, golden("contact.html"));
    }
  }
}

TEST_F(Vellamy, WritesOneLogLinePerRequest) {
  // The process id in the query tells this request's log line from those of the other tests. The
  // question mark is escaped in the pattern below; left bare, it would make the "t" of "about"
  // optional and match no literal "?".
  const std::string resource = "/about?log=" + std::to_string(::getpid());
  ASSERT_EQ(process_->get(resource).status, 200);
  // "%F %T %z", status, method, resource, elapsed time.
  const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} 200 GET " +
                        std::regex_replace(resource, std::regex(R"([?])"), R"(\?)") +
                        " [0-9.]+(ms|µs)\n");
  // A search, not a full match, because the output also holds the start message and other
  // requests' lines.
  EXPECT_TRUE(std::regex_search(process_->output(), line)) << process_->output();
  EXPECT_THAT(process_->output(),
              testing::StartsWith("[development] Corvane is ready to lead at http://127.0.0.1:" +
                                  std::to_string(process_->port()) + "\n"));
}

// Needs its own process, since the files are written before the program starts. public/about wins
// over the route of the same path, public/index.html does not replace the page at "/", and
// "/contact", which has no file, still reaches its route.
TEST(VellamyPublicFolder, AnswersFilesBeforeRoutesButNotForTheRoot) {
  VellamyProcess process({{"public/about", "a file named like a page\n"},
                          {"public/index.html", "<p>an index file</p>\n"},
                          {"public/css/vellamy.css", "body { margin: 0; }\n"}});
  const Answer about = process.get("/about");
  EXPECT_EQ(about.status, 200);
  EXPECT_EQ(about.body, "a file named like a page\n");
  EXPECT_EQ(process.get("/").body, golden("home.html"));
  EXPECT_EQ(process.get("/css/vellamy.css").body, "body { margin: 0; }\n");
  EXPECT_EQ(process.get("/contact").body, golden("contact.html"));
}

// Uses a process of its own, because the interrupt ends it and the shared one must go on serving.
TEST(VellamyProgram, EndsWithStatusZeroOnInterrupt) {
  VellamyProcess process;
  EXPECT_EQ(process.interrupt(), 0);
  EXPECT_THAT(process.output(), HasSubstr("Corvane is going to take a rest!\n"));
}

}  // namespace
