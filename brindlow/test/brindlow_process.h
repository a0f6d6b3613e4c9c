// Internal to brindlow/test/.
// The built program as a web program under test (see platform/http/web_program.h),
// in a folder laid out as `make run` lays it out: "public/" and the framework's
// image folder, and a fresh "tmp/" as its TMPDIR.
//
//   BrindlowProcess brindlow({{"public/a.ico", "icon"}});
//   std::string answer = brindlow.exchange("GET / HTTP/1.1\r\n...\r\n\r\n");
//   EXPECT_EQ(brindlow.interrupt(), 0);
//   EXPECT_EQ(brindlow.output(), "");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/web_program.h"

namespace BrindlowTest {

class BrindlowProcess : public HTTP::testing::WebProgram {
 public:
  // Writes `files`, then starts the program, allowed at most
  // `descriptor_limit` open descriptors when given.
  explicit BrindlowProcess(const Files& files = {},
                           std::optional<int> descriptor_limit = std::nullopt);

  // The program's TMPDIR.
  [[nodiscard]] std::filesystem::path tmpdir() const { return folder() / "tmp"; }
};

// A GET request for `resource` that asks the program to close the connection.
[[nodiscard]] inline std::string get_request(std::string_view resource,
                                             std::string_view more_headers = {}) {
  return HTTP::testing::closing_request("GET", resource, more_headers);
}

}  // namespace BrindlowTest
