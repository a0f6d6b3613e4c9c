// Uploads through the whole chain over loopback: the temporary files of a
// request's uploads are there while the request is served and gone once it is
// answered, whatever became of it; the "_method" field of a POST form routes it.
// Built against both releases.
#include "corvane/file_upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/corvane.h"
#include "corvane/param_parser.h"
#include "corvane/release.h"
#include "corvane/test_support.h"
#include "corvane/upload_test_support.h"

namespace {

using Corvane::testing::Answer;
using Corvane::testing::Framework;
using ::testing::IsEmpty;

const std::string MULTIPART_HEADER = "Content-Type: " + MULTIPART + "\r\n";
const std::string FORM_HEADER = "Content-Type: application/x-www-form-urlencoded\r\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CorvaneUploads : public UploadFolder {
 protected:
  void SetUp() override {
    UploadFolder::SetUp();
    Corvane::testing::reset();
    Corvane::config().logging = false;
  }

  void add(std::string_view method, std::string_view path, Corvane::Route::Handler block) {
    Corvane::RouteHandler::INSTANCE()->add_route(method, path, std::move(block));
  }

  const std::string two_files = multipart_body(
      {{"a", "first", "; filename=\"a.txt\""}, {"b", "second", "; filename=\"b.txt\""}});
};

TEST_F(CorvaneUploads, TemporaryFilesGoWhenTheRequestIsAnswered) {
  std::size_t files_seen = 0;
  add("POST", "/upload", [&](HTTP::ServerContext& context) {
    const Corvane::ParamParser::Files& files = Corvane::params(context)->files();
    files_seen = entries().size();
    return read_file(files["a"].tmpfile().path()) + "," + read_file(files["b"].tmpfile().path());
  });
  add("POST", "/fail", [&](HTTP::ServerContext& context) -> std::string {
    files_seen = Corvane::params(context)->files().size();
    throw Exception("the block failed");
  });
  // The 404 page is made after the route handler's clean-up step has run.
  Corvane::error(404, [&](HTTP::ServerContext&, const std::exception&) {
    files_seen = entries().size();
    return std::string("missing");
  });
  struct Row {
    std::string path;
    int status;
    std::string body;  // a part of it
    std::size_t files_seen;
  };
  const Row rows[] = {
      {"/upload", 200, "first,second", 2},
      {"/fail", 500, "the block failed", 2},
      // The override check reads the form before the route is found missing;
      // the older release deletes the files in the route handler's clean-up.
      {"/nowhere", 404, "missing", Corvane::Release::kOlder ? 0u : 2u},
  };
  Framework framework;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    files_seen = 99;
    Answer answer = framework.request("POST", row.path, MULTIPART_HEADER, two_files);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_THAT(answer.body, ::testing::HasSubstr(row.body));
    EXPECT_EQ(files_seen, row.files_seen);
    EXPECT_THAT(entries(), IsEmpty());
  }
}

TEST_F(CorvaneUploads, AFileTheBlockMovedAwayStays) {
  const std::string kept = root_ + "/kept.txt";
  add("POST", "/upload", [&](HTTP::ServerContext& context) {
    std::filesystem::rename(Corvane::params(context)->files()["b"].tmpfile().path(), kept);
    return std::string("kept");
  });
  Framework framework;
  EXPECT_EQ(framework.request("POST", "/upload", MULTIPART_HEADER, two_files).body, "kept");
  EXPECT_THAT(entries(), ::testing::ElementsAre("kept.txt"));
  EXPECT_EQ(read_file(kept), "second");
}

// A client that goes away at any point of its upload, with an orderly close or a
// reset, leaves no file behind: the connection's end drops the exchange's state.
TEST_F(CorvaneUploads, AClientLeavingMidUploadLeavesNoFile) {
  add("POST", "/upload", [](HTTP::ServerContext&) { return std::string("done"); });
  Framework framework;
  const std::string head = "POST /upload HTTP/1.1\r\nHost: test\r\n" + MULTIPART_HEADER +
                           "Content-Length: " + std::to_string(two_files.size()) + "\r\n\r\n";
  for (std::size_t cut = 0; cut < two_files.size(); ++cut) {
    SCOPED_TRACE(cut);
    const bool reset = cut % 2 == 1;
    framework.live().run_client([&] {
      HTTP::testing::RawClient client(framework.live().port());
      client.send(head + two_files.substr(0, cut));
      // Let the server take the bytes before the end of the stream comes: the
      // socket layer misses an end that arrives together with the last bytes
      // and would keep the connection waiting.
      ::usleep(5000);
      if (reset) {
        client.reset();
        return;
      }
      client.shutdown_write();
      (void)client.receive();
    });
    // Nothing tells a client that reset when the server has let go: let the
    // server's loop run until the files are gone, or give up after two seconds.
    for (int wait = 0; wait < 1000 && !entries().empty(); ++wait) {
      framework.live().run_client([] { ::usleep(2000); });
    }
    ASSERT_THAT(entries(), IsEmpty());
  }
}

TEST_F(CorvaneUploads, MethodOverrideRoutesAPostForm) {
  for (std::string_view method : {"POST", "PUT", "DELETE"}) {
    add(method, "/items", [method](HTTP::ServerContext&) { return std::string(method); });
  }
  struct Row {
    std::string headers;
    std::string body;
    std::string routed_to;
  };
  const Row rows[] = {
      {FORM_HEADER, "_method=delete", "DELETE"},
      {FORM_HEADER, "_method=get", "POST"},
      {FORM_HEADER, "_method=post", "POST"},
      {MULTIPART_HEADER, multipart_body({{"_method", "PUT"}}), "PUT"},
  };
  Framework framework;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(framework.request("POST", "/items", row.headers, row.body).body, row.routed_to);
  }
  EXPECT_EQ(framework.request("POST", "/items?_method=DELETE", FORM_HEADER, "a=1").body, "POST");
}

}  // namespace
