/*
 * Checks both extension lookups through their public calls, using rows of paths with expected
 * types and two lists for the compression question. Expectations that differ by release come from
 * the same constant that mime_type tests, so one set of rows serves either build.
 */
#include "corvane/utils.h"

#include <gtest/gtest.h>

#include "corvane/release.h"

namespace {

TEST(CorvaneUtils, MimeTypeByExtensionByteForByte) {
  // The older release's table has no ".ico" and ".mp4".
  const bool older = !Corvane::Release::kStaticFilesNosniffAndHook;
  struct Row {
    std::string_view path;
    std::string_view type;
  };
  // The rows before "README" take each table entry once; "app.min.js" also shows that the last "."
  // decides. The rest must reach the fallback.
  const Row rows[] = {
      {"a.txt", "text/plain"},
      {"a.htm", "text/html"},
      {"/srv/public/index.html", "text/html"},
      {"css/site.css", "text/css"},
      {"app.min.js", "application/javascript"},
      {"logo.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.svg", "image/svg+xml"},
      {"favicon.ico", older ? "application/octet-stream" : "image/x-icon"},
      {"feed.xml", "application/xml"},
      {"data.json", "application/json"},
      {"a.otf", "application/font-sfnt"},
      {"a.ttf", "application/font-sfnt"},
      {"a.woff", "application/font-woff"},
      {"a.woff2", "font/woff2"},
      {"clip.mp4", older ? "application/octet-stream" : "video/mp4"},
      {"README", "application/octet-stream"},
      {".htaccess", "application/octet-stream"},  // a leading "." is no extension
      {"dir/.css", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"page.HTML", "application/octet-stream"},  // compared byte for byte
      {"logo.PNG", "application/octet-stream"},
      {"site.css.bak", "application/octet-stream"},
      {"v1.css/README", "application/octet-stream"},  // only the last component counts
      {"a.tar.gz", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    // Names the path in a failure message, since all rows fail at the same line.
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Corvane::Utils::mime_type(row.path), row.type);
  }
}

TEST(CorvaneUtils, ZipTypesAreTheTwelveTextAndFontTypes) {
  for (std::string_view ext : {".htm", ".html", ".txt", ".css", ".js", ".svg", ".json", ".xml",
                               ".otf", ".ttf", ".woff", ".woff2"}) {
    SCOPED_TRACE(ext);
    // The extension needs a name in front of it: a bare ".htm" starts with its "." and would count
    // as having none.
    EXPECT_TRUE(Corvane::Utils::zip_types("public/file" + std::string(ext)));
  }
  // Besides the image and video types, these are near misses: "a.css.gz" ends in ".gz", and "a."
  // ends in its ".".
  for (std::string_view path : {"a.png", "a.jpg", "a.jpeg", "a.gif", "a.ico", "a.mp4", "README",
                                ".css", "a.CSS", "a.css.gz", "a.", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Corvane::Utils::zip_types(path));
  }
}

}  // namespace
