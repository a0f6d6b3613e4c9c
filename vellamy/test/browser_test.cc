// The three pages in headless Chromium: the document title and the active
// navigation item as the browser parsed them, and a screenshot of each page
// under the build folder. Without a Chromium that starts, the test is skipped,
// except in CI (CI set), where it fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/runtime/child_process.h"
#include "vellamy/test/vellamy_process.h"

namespace {

constexpr std::chrono::milliseconds BROWSER_TIME_LIMIT{60000};

class Browser {
 public:
  Browser() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellamy_chromium.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) profile_ = pattern;
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  ~Browser() {
    std::error_code ignored;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
  }

  // Chromium with `action` ("--dump-dom", "--screenshot=...") on `url`.
  ChildProcess::Result run(const std::string& action, const std::string& url) const {
    std::vector<std::string> args = {
        "--headless", "--disable-gpu", "--user-data-dir=" + profile_.string(), "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-default-apps", "--no-proxy-server",
        // Only the program under test is reachable: outside hosts resolve to nothing.
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--window-size=1280,900",
        action, url};
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");  // root has no sandbox
    ChildProcess::Options options;
    options.time_limit = BROWSER_TIME_LIMIT;
    return ChildProcess::run(CHROMIUM_PATH, args, "", options);
  }

  // Why this browser cannot be used here, or "" when it can.
  std::string unusable() const {
    if (std::string(CHROMIUM_PATH).empty() || !std::filesystem::exists(CHROMIUM_PATH)) {
      return "no chromium found at build time";
    }
    if (profile_.empty()) return "no temporary profile folder";
    const ChildProcess::Result probe = run("--dump-dom", "data:text/html,<title>probe</title>");
    if (probe.status != 0 || probe.out.find("<title>probe</title>") == std::string::npos) {
      return "chromium does not start: status " + std::to_string(probe.status) + "\n" + probe.err;
    }
    return "";
  }

 private:
  std::filesystem::path profile_;
};

std::string first_group(const std::string& text, const std::regex& pattern) {
  std::smatch match;
  return std::regex_search(text, match, pattern) ? match[1].str() : "";
}

TEST(VellamyInBrowser, ShowsTitleAndActiveItemOfEachPage) {
  Browser browser;
  if (const std::string why = browser.unusable(); !why.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << why;
    GTEST_SKIP() << "skipped: " << why;
  }
  VellamyTest::VellamyProcess vellamy;
  struct Row {
    const char* path;
    const char* screenshot;
    const char* title;
  };
  const Row rows[] = {
      {"/", "home.png", "Home | App's name"},
      {"/about", "about.png", "About | App's name"},
      {"/contact", "contact.png", "Contact | App's name"},
  };
  std::filesystem::create_directories(SCREENSHOTS);
  const std::regex title("<title>([^<]*)</title>");
  const std::regex active(R"re(<li class="active"><a href="([^"]*)")re");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string url = "http://127.0.0.1:" + std::to_string(vellamy.port()) + row.path;
    const ChildProcess::Result dom = browser.run("--dump-dom", url);
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_EQ(first_group(dom.out, title), row.title);
    EXPECT_EQ(first_group(dom.out, active), row.path);
    EXPECT_EQ(std::distance(std::sregex_iterator(dom.out.begin(), dom.out.end(), active),
                            std::sregex_iterator()),
              1);

    const std::filesystem::path shot = std::filesystem::path(SCREENSHOTS) / row.screenshot;
    std::filesystem::remove(shot);
    const ChildProcess::Result screenshot = browser.run("--screenshot=" + shot.string(), url);
    EXPECT_EQ(screenshot.status, 0) << screenshot.err;
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0);
  }
}

}  // namespace
