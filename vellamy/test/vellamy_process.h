// Internal to vellamy/test/.
// The built program as a web program under test (see platform/http/web_program.h),
// in a folder laid out as `make run` lays it out ("public/" and the framework's
// image folder), and its answers split into status, headers and body:
//
//   VellamyProcess vellamy({{"public/about", "a file"}});
//   Answer answer = vellamy.get("/about");       // answer.status, headers, body
#pragma once

#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/web_program.h"

namespace VellamyTest {

struct Answer {
  int status = 0;
  HTTP::Headers headers;  // names compare without regard to case
  // The value of header `name`, or "" when it was not sent.
  [[nodiscard]] std::string header(std::string_view name) const {
    return std::string(headers.get(name).value_or(""));
  }
  std::string body;
};

// Splits a whole answer, read to the end of its connection; `head` when it
// answers a HEAD request (and so has no body whatever its headers say).
[[nodiscard]] Answer parse_answer(std::string_view raw, bool head = false);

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
