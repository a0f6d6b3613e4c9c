// Internal to vellamy/test/.
// The built program as a child process, started in a fresh folder of its own
// (with "public/" and the framework's image folder, as `make run` lays them
// out) on 127.0.0.1 and a free port, and raw HTTP/1.1 exchanges with it:
//
//   VellamyProcess vellamy({{"public/about", "a file"}});
//   Answer answer = vellamy.get("/about");       // answer.status, headers, body
//
// The process gets SIGINT when the object goes away. Every exchange has a time
// limit; readiness is a connection the program accepts, never a sleep.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

class VellamyProcess {
 public:
  // Starts the program after writing `files` (path relative to its folder, contents).
  explicit VellamyProcess(const std::vector<std::pair<std::string, std::string>>& files = {});
  VellamyProcess(const VellamyProcess&) = delete;
  VellamyProcess& operator=(const VellamyProcess&) = delete;
  ~VellamyProcess();

  [[nodiscard]] int port() const noexcept { return port_; }
  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }

  // Sends `request` as it stands on a new connection and reads to its end.
  [[nodiscard]] std::string exchange(std::string_view request) const;
  // A request for `resource` with "Connection: close"; `body` goes with a form type.
  [[nodiscard]] Answer request(std::string_view method, std::string_view resource,
                               std::string_view body = {}) const;
  [[nodiscard]] Answer get(std::string_view resource) const { return request("GET", resource); }
  // Sends `bytes` on a new connection and goes away without reading: with
  // `reset`, by a TCP reset instead of an orderly close.
  void abandon(std::string_view bytes, bool reset) const;

  // Sends SIGINT and waits for the exit status (128 + signal after a kill at
  // the time limit). Runs at most once; the destructor calls it.
  int stop();
  // What the program wrote on standard output so far.
  [[nodiscard]] std::string output() const;

 private:
  void wait_until_accepting();

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace VellamyTest
