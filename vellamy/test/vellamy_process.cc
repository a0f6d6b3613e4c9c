/*
 * Runs the built program in a prepared folder and turns each raw reply into an Answer. Requests
 * ask for the connection to be closed, so one exchange carries one reply.
 */
#include "vellamy/test/vellamy_process.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/http/server_test_support.h"

namespace VellamyTest {

Answer parse_answer(std::string_view raw, bool head) {
  Answer answer;
  std::vector<HTTP::testing::ParsedResponse> replies = HTTP::testing::parse_responses(raw, {head});
  // With no parsed reply the answer keeps its defaults, so a status of 0 means that nothing was
  // answered.
  if (replies.empty()) return answer;
  answer.status = replies[0].status;
  answer.headers = std::move(replies[0].headers);
  answer.body = std::move(replies[0].body);
  return answer;
}

VellamyProcess::VellamyProcess(const Files& files) : WebProgram("vellamy") {
  lay_out_framework_folders(CORVANE_IMAGES);
  write_files(files);
  start(VELLAMY_PATH);
}

Answer VellamyProcess::request(std::string_view method, std::string_view resource,
                               std::string_view body) const {
  // Without a body, neither form header is added.
  std::string form;
  if (!body.empty()) {
    form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n";
  }
  return parse_answer(exchange(HTTP::testing::closing_request(method, resource, form, body)),
                      method == "HEAD");
}

}  // namespace VellamyTest
