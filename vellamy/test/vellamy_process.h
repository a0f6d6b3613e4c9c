// Internal to vellamy/test/.
// The built program as a web program under test (see platform/http/web_program.h),
// in a folder laid out as `make run` lays it out ("public/" and the framework's
// image folder), and its answers split into status, headers and body:
//
//   VellamyProcess vellamy({{"public/about", "a file"}});
//   Answer answer = vellamy.get("/about");       // answer.status, headers, body
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/http/web_program.h"

namespace VellamyTest {

struct Answer {
  int status = 0;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  // The value of header `name` (lower case), or "" when it was not sent.
  [[nodiscard]] std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
  std::string body;
  // The whole answer as received.
  std::string raw;
};

// Splits a whole answer, read to the end of its connection.
[[nodiscard]] Answer parse_answer(std::string raw);

class VellamyProcess : public HTTP::testing::WebProgram {
 public:
  // Starts the program after writing `files`.
  explicit VellamyProcess(const Files& files = {});

  // A request for `resource` with "Connection: close"; `body` goes with a form type.
  [[nodiscard]] Answer request(std::string_view method, std::string_view resource,
                               std::string_view body = {}) const;
  [[nodiscard]] Answer get(std::string_view resource) const { return request("GET", resource); }
};

}  // namespace VellamyTest
