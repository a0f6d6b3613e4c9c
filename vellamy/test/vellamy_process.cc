#include "vellamy/test/vellamy_process.h"

#include <cctype>
#include <filesystem>
#include <utility>

namespace VellamyTest {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Answer parse_answer(std::string raw) {
  Answer answer;
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || head_end == std::string::npos) {
    answer.raw = std::move(raw);
    return answer;
  }
  answer.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    const std::size_t end = raw.find("\r\n", line);
    const std::size_t colon = raw.find(':', line);
    if (colon < end) {
      std::size_t value = colon + 1;
      while (value < end && raw[value] == ' ') ++value;
      answer.headers[lower(raw.substr(line, colon - line))] = raw.substr(value, end - value);
    }
    line = end + 2;
  }
  answer.body = raw.substr(head_end + 4);
  answer.raw = std::move(raw);
  return answer;
}

VellamyProcess::VellamyProcess(const Files& files) : WebProgram("vellamy") {
  std::filesystem::create_directories(folder() / "public");
  std::filesystem::create_directories(folder() / "lib/corvane");
  std::filesystem::create_directory_symlink(CORVANE_IMAGES, folder() / "lib/corvane/images");
  write_files(files);
  start(VELLAMY_PATH);
}

Answer VellamyProcess::request(std::string_view method, std::string_view resource,
                               std::string_view body) const {
  std::string form;
  if (!body.empty()) {
    form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n";
  }
  return parse_answer(exchange(HTTP::testing::closing_request(method, resource, form, body)));
}

}  // namespace VellamyTest
