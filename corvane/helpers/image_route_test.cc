// The framework's image route over loopback, with the images folder under a
// temporary working directory. Built against both releases: the older sender
// ignores the file's type and the request's "Range" and "Accept-Encoding".
#include "corvane/helpers/image_route.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corvane/corvane.h"
#include "corvane/public_folder_test_support.h"
#include "corvane/release.h"

namespace {

using Corvane::testing::Answer;
using Corvane::testing::text;

constexpr bool kOlderSender = Corvane::Release::kOlderImageSender;

class CorvaneImageRoute : public Corvane::testing::PublicFolder {
 protected:
  void SetUp() override {
    PublicFolder::SetUp();
    Corvane::get("/__corvane__/:image",
                 [](HTTP::ServerContext& context) { Corvane::image_route(context); });
  }
};

TEST_F(CorvaneImageRoute, SendsImagesOfItsFolderOnly) {
  const std::string png = text(3000), svg = text(2000);
  put_at("lib/corvane/images/404.png", png);
  put_at("lib/corvane/images/logo.svg", svg);
  put_at("lib/corvane/images-other/x.png", "beside");
  put_at("notes.txt", "outside");
  // Without the static-file handler the route sees every name.
  Corvane::config().static_options = false;
  const std::optional<std::string> none;
  struct Row {
    std::string_view target;
    std::string headers;
    int status;
    std::optional<std::string> type;
    std::optional<std::string> range;
    std::string body;
  };
  const std::string octets = "application/octet-stream";
  const Row rows[] = {
      {"/__corvane__/404.png", "", 200, kOlderSender ? octets : "image/png", none, png},
      {"/__corvane__/404.png", "Range: bytes=0-99\r\n", kOlderSender ? 200 : 206,
       kOlderSender ? octets : "image/png",
       kOlderSender ? none : std::optional<std::string>("bytes 0-99/3000"),
       kOlderSender ? png : png.substr(0, 100)},
      // The older sender never compresses; the current one does for ".svg".
      {"/__corvane__/logo.svg", "Accept-Encoding: identity\r\n", 200,
       kOlderSender ? octets : "image/svg+xml", none, svg},
      {"/__corvane__/missing.png", "", 404, none, none, ""},
      {"/__corvane__/..%2F..%2Fnotes.txt", "", 404, none, none, ""},
      {"/__corvane__/..%2Fimages-other%2Fx.png", "", 404, none, none, ""},
      {"/__corvane__/.", "", 404, none, none, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " " + row.headers);
    Answer answer = framework().request("GET", row.target, row.headers);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.body.size(), row.body.size());
    EXPECT_TRUE(answer.body == row.body) << "the body differs";
    EXPECT_EQ(answer.header("Content-Range"), row.range);
    if (row.status == 404) {
      EXPECT_EQ(answer.header("Content-Length"), "0");
      continue;
    }
    EXPECT_EQ(answer.header("Content-Type"), row.type);
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(row.body.size()));
    EXPECT_EQ(answer.header("Accept-Ranges"),
              kOlderSender ? none : std::optional<std::string>("bytes"));
  }
}

TEST_F(CorvaneImageRoute, OlderSenderGivesHeadTheLengthOfTheBytes) {
  put_at("lib/corvane/images/404.png", text(1234));
  Answer answer = framework().request("HEAD", "/__corvane__/404.png");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  // The older HEAD route runs the GET block; the current one answers empty.
  if constexpr (Corvane::Release::kHeadRunsGetBlock) {
    EXPECT_EQ(answer.header("Content-Length"), "1234");
    EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
  }
}

}  // namespace
