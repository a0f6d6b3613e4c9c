/*
 * Tests the static file handler's base without a socket: the folder is read back after
 * construction, and the redirect and the listing write into a MemoryIO whose bytes are then
 * checked. The base leaves call() to derived classes, so a small final class makes it
 * constructible. The redirect is parsed back as a client would read it, while the listing is
 * compared as one exact string, whitespace included.
 */
#include "platform/http/static_file_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/dir.h"
#include "platform/fs/file.h"
#include "platform/http/test_support.h"

namespace {

using HTTP::testing::parse_responses;

class Files final : public HTTP::StaticFileHandler {
 public:
  using StaticFileHandler::StaticFileHandler;
  void call(HTTP::ServerContext& context) override { call_next(context); }
};

TEST(HTTPStaticFileHandler, KeepsThePublicFolderAbsoluteAndNormal) {
  EXPECT_EQ(Files("/srv//www/./files/").public_dir(), "/srv/www/files");
  EXPECT_EQ(Files("public/../www").public_dir(), Dir::current() + "/www");
}

TEST(HTTPStaticFileHandler, RedirectsWithThePercentEncodedLocation) {
  HTTP::Request request("GET", "/a%20b");
  MemoryIO output;
  HTTP::ServerResponse response(output, request);
  HTTP::ServerContext context(request, response);
  // In UTF-8 "ü" is two bytes, hence "%C3%BC"; "?" and "=" are encoded too, so the whole target
  // stays a path.
  HTTP::StaticFileHandler::redirect_to(context, "/a b/ü?x=1~-._/");
  response.close();
  auto responses = parse_responses(output.written());
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 302);
  EXPECT_EQ(responses[0].headers.get("Location"), "/a%20b/%C3%BC%3Fx%3D1~-._/");
  EXPECT_EQ(responses[0].body, "");
}

TEST(HTTPStaticFileHandler, ListsADirectoryInTheSystemsOrder) {
  // The process id keeps test processes that run at the same time apart.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("http_listing_test." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "sub dir");
  std::ofstream(folder / "plain.txt") << "x";
  std::ofstream(folder / "a&<b>.html") << "y";

  MemoryIO output;
  HTTP::StaticFileHandler::directory_listing(output, "/files & more/", folder.string());
  std::string expected =
      "<!DOCTYPE html>\n<html lang=\"en\">\n  <head>\n"
      "    <title>Directory listing for /files &amp; more/</title>\n  </head>\n  <body>\n"
      "    <h2>Directory listing for /files &amp; more/</h2>\n    <hr/>\n    <ul>\n      ";
  // The order is the system's, so the expected page takes it from a second read of the unchanged
  // folder.
  for (const std::string& name : Dir::entries(folder.string())) {
    expected += "\n        ";
    if (name == "." || name == "..") continue;
    // The name is percent-encoded in the link but HTML-escaped in the text.
    std::string link = name == "plain.txt" ? "plain.txt\">plain.txt"
                       : name == "sub dir" ? "sub%20dir\">sub dir"
                                           : "a%26%3Cb%3E.html\">a&amp;&lt;b&gt;.html";
    expected += "\n        <li>\n          <a href=\"/files%20%26%20more/" + link +
                "</a>\n        </li>\n      ";
  }
  expected += "\n    </ul>\n  </body>\n</html>\n";
  EXPECT_EQ(output.written(), expected);

  std::filesystem::remove_all(folder);
  EXPECT_THROW(HTTP::StaticFileHandler::directory_listing(output, "/gone/", folder.string()),
               File::Error);
}

}  // namespace
