// Static files over loopback: the chain as run() assembles it, real files in a
// temporary public folder. Built against both releases.
#include "corvane/static_file_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "corvane/corvane.h"
#include "corvane/public_folder_test_support.h"
#include "corvane/release.h"
#include "platform/fs/dir.h"

namespace {

using Corvane::testing::Answer;
using Corvane::testing::dechunk;
using Corvane::testing::gunzip;
using Corvane::testing::raw_inflate;
using Corvane::testing::text;
using ::testing::HasSubstr;

// The older release sends no "X-Content-Type-Options" and has no ".ico" type.
constexpr bool kNosniff = Corvane::Release::kStaticFilesNosniffAndHook;

// The content coding a row expects the body to arrive in, which decides how expect_answer()
// decodes it before comparing.
enum class Coding { Identity, Gzip, Deflate };

// Builds the map form of static_options, the form that turns static files on. A key left out of
// `entries` is absent from the map rather than false, which the test of missing keys depends on.
OrderedMap<std::string, bool> options(const std::vector<std::pair<std::string, bool>>& entries) {
  OrderedMap<std::string, bool> map;
  for (const auto& [key, value] : entries) map.insert_or_assign(key, value);
  return map;
}

using Expected = std::vector<std::pair<std::string_view, std::optional<std::string>>>;

// Checks the headers (absent where the value is), then the body as a client
// decodes it.
void expect_answer(const Answer& answer, int status, const Expected& headers, Coding coding,
                   std::string_view body) {
  EXPECT_EQ(answer.status, status);
  // Both sides are optionals, so an expected std::nullopt asserts that the header was not sent at
  // all.
  for (const auto& [name, value] : headers) {
    EXPECT_EQ(answer.header(name), value) << name;
  }
  // Chunking wraps the compressed bytes, so it has to come off before gunzip() or raw_inflate()
  // can read them.
  std::string received = answer.header("Transfer-Encoding") ? dechunk(answer.body) : answer.body;
  // HEAD rows pass Coding::Identity even when they expect "Content-Encoding: gzip", since there is
  // no body to decompress.
  if (coding == Coding::Gzip) received = gunzip(received);
  if (coding == Coding::Deflate) received = raw_inflate(received);
  EXPECT_EQ(received.size(), body.size());
  // A plain boolean comparison keeps a mismatch from printing both bodies, which run to 300,000
  // bytes here. The size check before it still tells a truncated body from an altered one.
  EXPECT_TRUE(received == body) << "the body differs";
}

// Each test fills the folder with put() and sends its requests through framework(). Files written
// with put_at() lie outside the public folder and serve as bait for path escapes.
class CorvaneStaticFiles : public Corvane::testing::PublicFolder {};

// Runs a table of single requests against one set of files, covering the content type, the choice
// of coding, byte ranges and HEAD. Each row lists just the headers that matter to it; the status,
// the body and the presence of an ETag are checked for all of them.
TEST_F(CorvaneStaticFiles, FilesWithTypesCodingsAndRanges) {
  // The sizes are chosen around limits: 861 bytes of CSS are compressed and 860 are not, 300,000
  // bytes are too many to stay buffered, and 5000 bytes leave room for ranges that start before,
  // on and after a multiple of 1024.
  const std::string css = text(861), small_css = text(860), thousand = text(1000),
                    five = text(5000), big = text(300'000), png = text(3000);
  put("css/site.css", css);
  put("css/small.css", small_css);
  put("logo.png", png);
  put("README", thousand);
  put("page.HTML", thousand);
  put("favicon.ico", thousand);
  put("thousand.txt", thousand);
  put("five.bin", five);
  put("one.txt", "x");
  put("empty.txt", "");
  put("big.js", big);
  const std::string both = "Accept-Encoding: gzip, deflate\r\n";
  const std::optional<std::string> none;
  // In the release without the header this is std::nullopt, so the same rows then assert its
  // absence.
  const std::optional<std::string> nosniff =
      kNosniff ? std::optional<std::string>("nosniff") : std::nullopt;
  // `body` is a view into the strings declared above or into a literal, so those strings must
  // outlive the table. `headers` owns its text because one row joins two pieces at run time, and
  // each header line in it has to end with CRLF.
  struct Row {
    std::string_view method;
    std::string_view target;
    std::string headers;
    int status;
    Expected expected;
    Coding coding;
    std::string_view body;
  };
  // One row per exchange reads better than one field per line.
  // clang-format off
  const Row rows[] = {
      {"GET", "/css/site.css", both, 200,
       {{"Content-Type", "text/css"},
        {"Content-Encoding", "gzip"},
        {"Accept-Ranges", "bytes"},
        {"X-Content-Type-Options", nosniff},
        {"X-Powered-By", "Corvane"}},
       Coding::Gzip, css},
      {"GET", "/css/small.css", both, 200,
       {{"Content-Length", "860"}, {"Content-Encoding", none}}, Coding::Identity, small_css},
      {"GET", "/css/site.css", "", 200, {{"Content-Length", "861"}, {"Content-Encoding", none}},
       Coding::Identity, css},
      {"GET", "/css/site.css", "Accept-Encoding: deflate\r\n", 200,
       {{"Content-Encoding", "deflate"}}, Coding::Deflate, css},
      {"GET", "/css/site.css", "Accept-Encoding: GZIP\r\n", 200, {{"Content-Encoding", "gzip"}},
       Coding::Gzip, css},
      {"GET", "/css/site.css", "Accept-Encoding: xgzip\r\n", 200,
       {{"Content-Encoding", none}, {"Content-Length", "861"}}, Coding::Identity, css},
      {"GET", "/css/site.css", "Accept-Encoding: br\r\nAccept-Encoding: deflate;q=1\r\n", 200,
       {{"Content-Encoding", "deflate"}}, Coding::Deflate, css},
      // A body too big to stay buffered goes out in chunks.
      {"GET", "/big.js", both, 200,
       {{"Content-Encoding", "gzip"}, {"Content-Type", "application/javascript"}}, Coding::Gzip,
       big},
      {"GET", "/logo.png", both, 200, {{"Content-Type", "image/png"}, {"Content-Encoding", none}},
       Coding::Identity, png},
      {"GET", "/README", both, 200,
       {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", none}},
       Coding::Identity, thousand},
      {"GET", "/page.HTML", both, 200,
       {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", none}},
       Coding::Identity, thousand},
      {"GET", "/favicon.ico", both, 200,
       {{"Content-Type", kNosniff ? "image/x-icon" : "application/octet-stream"},
        {"X-Content-Type-Options", nosniff},
        {"Content-Encoding", none}},
       Coding::Identity, thousand},
      // Ranges of a 1000-byte file.
      {"GET", "/thousand.txt", "Range: bytes=0-99\r\n", 206,
       {{"Content-Length", "100"}, {"Content-Range", "bytes 0-99/1000"}, {"Accept-Ranges", "bytes"}},
       Coding::Identity, std::string_view(thousand).substr(0, 100)},
      {"GET", "/thousand.txt", "Range: bytes=100-\r\n", 206,
       {{"Content-Range", "bytes 100-999/1000"}}, Coding::Identity,
       std::string_view(thousand).substr(100)},
      {"GET", "/thousand.txt", "Range: bytes=0-0\r\n", 206,
       {{"Content-Range", "bytes 0-999/1000"}, {"Content-Length", "1000"}}, Coding::Identity,
       thousand},
      {"GET", "/thousand.txt", "Range: bytes=5-5\r\n", 200,
       {{"Content-Range", none}, {"Content-Length", "1000"}}, Coding::Identity, thousand},
      {"GET", "/thousand.txt", "Range: bytes=500-100\r\n", 200, {{"Content-Length", "1000"}},
       Coding::Identity, thousand},
      {"GET", "/thousand.txt", "Range: bytes=0-1000\r\n", 200, {{"Content-Length", "1000"}},
       Coding::Identity, thousand},
      {"GET", "/thousand.txt", "Range: bytes=-500\r\n", 206,
       {{"Content-Range", "bytes 0-999/1000"}}, Coding::Identity, thousand},
      {"GET", "/thousand.txt", "Range: bytes=0-5,10-20\r\n", 206,
       {{"Content-Range", "bytes 0-5/1000"}}, Coding::Identity,
       std::string_view(thousand).substr(0, 6)},
      // A range answer is never compressed.
      {"GET", "/thousand.txt", "Range: bytes=10-19\r\n" + both, 206,
       {{"Content-Encoding", none}, {"Content-Length", "10"}}, Coding::Identity,
       std::string_view(thousand).substr(10, 10)},
      // Skips past the 1024-byte steps land on the first byte asked for.
      {"GET", "/five.bin", "Range: bytes=1500-1599\r\n", 206,
       {{"Content-Range", "bytes 1500-1599/5000"}}, Coding::Identity,
       std::string_view(five).substr(1500, 100)},
      {"GET", "/five.bin", "Range: bytes=2048-2099\r\n", 206,
       {{"Content-Range", "bytes 2048-2099/5000"}}, Coding::Identity,
       std::string_view(five).substr(2048, 52)},
      {"GET", "/five.bin", "Range: bytes=1024-1025\r\n", 206,
       {{"Content-Range", "bytes 1024-1025/5000"}}, Coding::Identity,
       std::string_view(five).substr(1024, 2)},
      {"GET", "/one.txt", "Range: bytes=0-0\r\n", 200, {{"Content-Length", "1"}},
       Coding::Identity, "x"},
      {"GET", "/empty.txt", "Range: bytes=0-\r\n", 200, {{"Content-Length", "0"}},
       Coding::Identity, ""},
      {"GET", "/empty.txt", "", 200, {{"Content-Length", "0"}}, Coding::Identity, ""},
      // HEAD: the headers of GET, not a range, and no body bytes at all.
      {"HEAD", "/thousand.txt", "Range: bytes=0-99\r\n", 200,
       {{"Content-Length", "1000"}, {"Content-Range", none}, {"Accept-Ranges", "bytes"}},
       Coding::Identity, ""},
      {"HEAD", "/css/site.css", both, 200,
       {{"Content-Encoding", "gzip"}, {"Content-Type", "text/css"}, {"Transfer-Encoding", none}},
       Coding::Identity, ""},
      {"HEAD", "/big.js", "", 200, {{"Content-Length", std::to_string(big.size())}},
       Coding::Identity, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Names the failing row, as the expectations inside expect_answer() are shared by all rows.
    SCOPED_TRACE(std::string(row.method) + " " + std::string(row.target) + " " + row.headers);
    Answer answer = framework().request(row.method, row.target, row.headers);
    EXPECT_TRUE(answer.header("ETag")) << "every file answer has one";
    expect_answer(answer, row.status, row.expected, row.coding, row.body);
  }
}

// Covers the other side of the chunked case: when the compressed result is small enough to stay
// buffered, the answer carries a Content-Length and no Transfer-Encoding.
TEST_F(CorvaneStaticFiles, CompressedBodiesThatStayBufferedGetTheirLength) {
  put("site.css", text(5000));
  Answer answer = framework().request("GET", "/site.css", "Accept-Encoding: gzip\r\n");
  ASSERT_TRUE(answer.header("Content-Length"));
  // The length must count the compressed bytes on the wire, not the 5000 bytes of the file.
  EXPECT_EQ(std::stoul(*answer.header("Content-Length")), answer.body.size());
  EXPECT_EQ(answer.header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(gunzip(answer.body), text(5000));
}

// The tag comes from the modification time of the path itself, so a link and its target have
// different tags although they serve the same content. A 304 is given only when If-None-Match
// equals the tag character for character.
TEST_F(CorvaneStaticFiles, WeakETagFromTheLinksOwnTimeAnd304OnAPlainMatch) {
  std::string target = put("notes.txt", "the notes");
  std::filesystem::create_symlink(target, public_dir() + "/link.txt");
  // utimensat() takes the access time first and the modification time second; only the second one
  // reaches the tag. Fixed times make the expected tags exact.
  timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  times[0].tv_sec = times[1].tv_sec = 1600000000;
  // AT_SYMLINK_NOFOLLOW stamps the link itself. Without it the call would change notes.txt to
  // 1600000000, and the first tag expected below would no longer hold.
  ASSERT_EQ(::utimensat(AT_FDCWD, (public_dir() + "/link.txt").c_str(), times, AT_SYMLINK_NOFOLLOW),
            0);
  EXPECT_EQ(framework().get("/notes.txt").header("ETag"), "W/\"1500000000\"");
  EXPECT_EQ(framework().get("/link.txt").header("ETag"), "W/\"1600000000\"");

  Answer held = framework().request("GET", "/notes.txt", "If-None-Match: W/\"1500000000\"\r\n");
  EXPECT_EQ(held.status, 304);
  EXPECT_EQ(held.header("Content-Length"), "0");
  // set_etag() removes the type and sets the length to 0, so the 304 describes no body, yet it
  // still repeats the tag.
  EXPECT_EQ(held.header("Content-Type"), std::nullopt);
  EXPECT_EQ(held.header("ETag"), "W/\"1500000000\"");
  EXPECT_EQ(held.body, "");
  // No list parsing, no "*", no weak comparison: anything else gets the file.
  for (std::string_view other : {"\"1500000000\"", "*", "W/\"1500000000\", W/\"1\""}) {
    SCOPED_TRACE(other);
    Answer answer =
        framework().request("GET", "/notes.txt", "If-None-Match: " + std::string(other) + "\r\n");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "the notes");
  }
}

// Covers the outcomes other than serving a file: a redirect to the normal path, a 400 for NUL, and
// handing the request on to the routes. For example, "/%2e%2e/notes.txt" decodes to
// "/../notes.txt" and normalizes to "/notes.txt"; the two differ, so the answer is a 302 to the
// latter.
TEST_F(CorvaneStaticFiles, RedirectsRefusalsAndPassingOn) {
  put("index.html", "index");
  put("css/site.css", "body {}");
  // This file lies outside the public folder and its text appears nowhere else, so finding
  // "outside" in any answer means a path got out.
  put_at("notes.txt", "outside");
  std::filesystem::create_directories(public_dir() + "/files");
  // Competes with the index.html written above; the handler passes "/" on before it looks at the
  // disk, so the route must win.
  Corvane::get("/", [](HTTP::ServerContext&) { return "root route"; });
  // The fixture leaves directory listings off, so the handler finds this directory and still
  // passes the request on, which lets a route answer it.
  Corvane::get("/files/", [](HTTP::ServerContext&) { return "files route"; });
  struct Row {
    std::string_view method;
    std::string_view target;
    int status;
    std::optional<std::string> location;
    std::string_view body;
  };
  // Some rows depend on the order of steps in call(). "/css/%00/../site.css" is a 400 because NUL
  // is looked for before normalizing, which would drop that segment. "/css/site.css/" keeps its
  // slash, so opening it fails as not a directory and the request falls through to a 404. "/css"
  // is already normal and is redirected only because it names a directory.
  const Row rows[] = {
      {"GET", "/", 200, std::nullopt, "root route"},  // even with an index.html
      {"GET", "/css", 302, "/css/", ""},
      {"GET", "/a/../site.css", 302, "/site.css", ""},
      {"GET", "/a//site.css", 302, "/a/site.css", ""},
      {"GET", "/css/./site.css", 302, "/css/site.css", ""},
      {"GET", "/%2e%2e/notes.txt", 302, "/notes.txt", ""},
      {"GET", "/../../notes.txt", 302, "/notes.txt", ""},
      {"GET", "/__corvane__/..%2F..%2Fnotes.txt", 302, "/notes.txt", ""},
      {"GET", "/caf%C3%A9/../x%20y", 302, "/x%20y", ""},  // percent-encoded again
      {"GET", "/d%C3%A9j%C3%A0/./", 302, "/d%C3%A9j%C3%A0/", ""},
      {"HEAD", "/css", 302, "/css/", ""},
      {"GET", "/a%00b", 400, std::nullopt, ""},
      {"GET", "/css/%00/../site.css", 400, std::nullopt, ""},
      {"GET", "/files/", 200, std::nullopt, "files route"},  // no listing: passed on
      {"POST", "/css/site.css", 404, std::nullopt, ""},
      {"DELETE", "/css/site.css", 404, std::nullopt, ""},
      {"GET", "/missing.css", 404, std::nullopt, ""},
      {"GET", "/css/site.css/", 404, std::nullopt, ""},  // a file asked for as a folder
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + std::string(row.target));
    Answer answer = framework().request(row.method, row.target);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.header("Location"), row.location);
    // The text of the 404 page is not pinned here, so the empty `body` of those rows is a
    // placeholder. The check for "outside" below still applies to them.
    if (row.status != 404) {
      EXPECT_EQ(answer.body, row.body);
    }
    EXPECT_THAT(answer.body, ::testing::Not(HasSubstr("outside")));
  }
}

// Compares the whole page, whitespace included, so a change to the listing's template has to be
// repeated in the strings here.
TEST_F(CorvaneStaticFiles, DirectoryListingByteForByte) {
  Corvane::config().static_options = options({{"dir_listing", true}, {"gzip", true}});
  // The names need different treatment: none, percent-encoding of a space, escaping of HTML
  // characters, and percent-encoding of UTF-8 bytes in the link while the shown text keeps them.
  for (std::string_view name : {"a.txt", "b c.txt", "<x>&\"y\".txt", "caf\xC3\xA9"}) {
    put("files/" + std::string(name), "x");
  }
  std::filesystem::create_directories(public_dir() + "/files/sub");
  std::string items;
  // The order of directory entries depends on the file system, so the expected items are built
  // from the same Dir::entries() call instead of a fixed list.
  for (const std::string& name : Dir::entries(public_dir() + "/files")) {
    // Added before the skip because the page leaves this whitespace for "." and ".." too, although
    // they get no item.
    items += "\n        ";
    if (name == "." || name == "..") continue;
    // Links are percent-encoded and shown names are HTML-escaped, so "b c.txt" links to
    // /files/b%20c.txt but is shown with its space. The encoded forms are spelled out so that the
    // test does not lean on the encoder it checks.
    std::string link = name == "b c.txt"         ? "b%20c.txt"
                       : name == "<x>&\"y\".txt" ? "%3Cx%3E%26%22y%22.txt"
                       : name == "caf\xC3\xA9"   ? "caf%C3%A9"
                                                 : name;
    std::string shown = name == "<x>&\"y\".txt" ? "&lt;x&gt;&amp;&quot;y&quot;.txt" : name;
    items += "\n        <li>\n          <a href=\"/files/" + link + "\">" + shown +
             "</a>\n        </li>\n      ";
  }
  Answer answer = framework().get("/files/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/html");
  EXPECT_EQ(answer.body,
            "<!DOCTYPE html>\n<html lang=\"en\">\n  <head>\n"
            "    <title>Directory listing for /files/</title>\n  </head>\n  <body>\n"
            "    <h2>Directory listing for /files/</h2>\n    <hr/>\n    <ul>\n      " +
                items + "\n    </ul>\n  </body>\n</html>\n");
  // Turning the listing on does not replace the redirect: without the slash the client is still
  // sent to "/files/" first.
  EXPECT_EQ(framework().get("/files").header("Location"), "/files/");
}

// An option missing from the map fails only when a request needs it. Without "gzip", a client
// accepting gzip gets a 500 while one accepting just deflate gets the plain file; without
// "dir_listing", files are still served and only the directory fails.
TEST_F(CorvaneStaticFiles, OptionsDecideCompressionAndMissingKeysFail) {
  const std::string css = text(2000);
  put("site.css", css);
  std::filesystem::create_directories(public_dir() + "/files");
  using Options = std::vector<std::pair<std::string, bool>>;
  struct Row {
    Options options;
    std::string_view target;
    std::string_view accept;
    int status;
    // std::nullopt asserts that no Content-Encoding was sent, which holds for the 500 pages as
    // well.
    std::optional<std::string> coding;
    // Written as it appears in the HTML page, with the quotes of the KeyError message escaped as
    // &quot;.
    std::string_view failure;  // in the 500 page
  };
  const Row rows[] = {
      {Options{{"dir_listing", false}, {"gzip", false}}, "/site.css", "gzip, deflate", 200,
       std::nullopt, ""},
      {Options{{"dir_listing", false}}, "/site.css", "gzip", 500, std::nullopt,
       "Missing hash key: &quot;gzip&quot;"},
      {Options{{"dir_listing", false}}, "/site.css", "deflate", 200, std::nullopt, ""},
      {Options{{"gzip", true}}, "/site.css", "deflate", 200, "deflate", ""},
      {Options{{"gzip", true}}, "/files/", "", 500, std::nullopt,
       "Missing hash key: &quot;dir_listing&quot;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " " + std::string(row.accept));
    // The options are read while the chain is assembled, so each row starts from a reset
    // configuration and sets the folder and options before its Framework is made.
    Corvane::testing::reset();
    Corvane::config().public_folder = public_dir();
    Corvane::config().static_options = options(row.options);
    // This local object hides the fixture's framework() inside the loop and ends with the row,
    // before the next reset().
    Corvane::testing::Framework framework;
    Answer answer = framework.request("GET", row.target,
                                      "Accept-Encoding: " + std::string(row.accept) + "\r\n");
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.header("Content-Encoding"), row.coding);
    if (row.status == 500) {
      EXPECT_THAT(answer.body, HasSubstr(row.failure));
    }
    // A compressed body cannot equal the source text; decoding is covered by the table of the
    // first test.
    if (row.status == 200 && !row.coding) {
      EXPECT_EQ(answer.body, css);
    }
  }
}

// The hook can still replace the type and add headers, so it must run after the default type is
// set and before the headers go out. The release without the hook ignores the setting, and the
// file keeps its usual type.
TEST_F(CorvaneStaticFiles, HeadersHookRunsBeforeAnythingIsSent) {
  put("site.css", "body {}");
  std::vector<std::string> seen;
  Corvane::config().static_headers_hook = [&seen](HTTP::ServerResponse& response,
                                                  std::string_view path, const File::Info& info) {
    seen.push_back(std::string(path) + " " + std::to_string(info.size));
    response.set_content_type("text/x-hooked");
    response.headers().set("Cache-Control", "max-age=60");
  };
  Answer answer = framework().get("/site.css");
  EXPECT_EQ(answer.body, "body {}");
  if constexpr (Corvane::Release::kStaticFilesNosniffAndHook) {
    // The hook sees the full path on disk and the file's size, 7 bytes for "body {}", and runs
    // once for the one request.
    EXPECT_EQ(seen, std::vector<std::string>{public_dir() + "/site.css 7"});
    EXPECT_EQ(answer.header("Content-Type"), "text/x-hooked");
    EXPECT_EQ(answer.header("Cache-Control"), "max-age=60");
  } else {
    // Setting the hook must have no effect here, but the configuration field exists in both
    // releases.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(answer.header("Content-Type"), "text/css");
  }
}

// Random request paths never reach a file outside the public folder: only
// files outside it exist (plus one inside, to show files are served at all),
// and every path the hook sees lies inside.
TEST_F(CorvaneStaticFiles, RandomPathsNeverLeaveThePublicFolder) {
  const std::string secret = "SECRET-OUTSIDE";
  // "public2" begins like a folder named "public", which catches a check that compares path
  // prefixes without a separator. The backslash and the UTF-8 name are ordinary file names that
  // the pieces below can spell both raw and percent-encoded.
  for (std::string_view name :
       {"secret.txt", "etc/passwd", "public2/x.txt", "a\\b.txt", "p\xC3\xBC.txt"}) {
    put_at(name, secret);
  }
  put("inside.txt", "inside");
  std::filesystem::create_directories(public_dir() + "/sub/deeper");
  std::vector<std::string> opened;
  // Records the path of each file about to be sent, so an escape shows up even if the secret text
  // itself were missed in the answer.
  Corvane::config().static_headers_hook = [&opened](HTTP::ServerResponse&, std::string_view path,
                                                    const File::Info&) {
    opened.emplace_back(path);
  };
  // clang-format off
  const std::vector<std::string> pieces = {
      "..", ".", "%2e", "%2E%2e", "%2f", "%2F", "/", "//", "\\", "%5c", "%00", "%", "%2",
      "secret.txt", "etc", "passwd", "public", "public2", "x.txt", "a\\b.txt", "sub", "deeper",
      "inside.txt", "p%C3%BC.txt", "p\xC3\xBC.txt", "%C0%AE", std::string(300, 'a'),
      std::string(5000, 'b'), "~", "+", "%20"};
  // clang-format on
  std::mt19937 random(20270101);
  int served_inside = 0;
  // The generator has a fixed seed, so a failing round comes back on the next run with the same
  // standard library; the distributions may give other values with a different one.
  for (int round = 0; round < 400; ++round) {
    std::string path = "/";
    int count = std::uniform_int_distribution<int>(1, 8)(random);
    for (int i = 0; i < count; ++i) {
      path += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      // The slash is added only about half the time, so pieces also run together: "." followed by
      // "%2e" decodes to "..", and "sub", a slash and "inside.txt" form a deeper path.
      if (random() % 2) path += "/";
    }
    SCOPED_TRACE(path);
    Answer answer = framework().get(path);
    // Status 0 stands for no answer at all, so a server that stopped or dropped the connection
    // ends the test here instead of passing the checks for the secret with empty text.
    ASSERT_NE(answer.status, 0) << "no answer";
    EXPECT_THAT(answer.raw, ::testing::Not(HasSubstr(secret)));
    // Redirects are not followed, so only rounds whose path is already in normal form can count.
    if (answer.body == "inside") ++served_inside;
  }
  for (const std::string& path : opened) {
    // The slash after the folder name matters: without it a sibling folder whose name merely
    // starts the same would pass.
    EXPECT_TRUE(path.starts_with(public_dir() + "/")) << path;
  }
  // Without hook support `opened` stays empty and the loop above checks nothing, so this is
  // required only where the hook runs.
  if constexpr (Corvane::Release::kStaticFilesNosniffAndHook) {
    EXPECT_FALSE(opened.empty());
  }
  // Guards against a run that passes because nothing was ever served; at least one round has to
  // reach the file inside.
  EXPECT_GT(served_inside, 0);
}

}  // namespace
