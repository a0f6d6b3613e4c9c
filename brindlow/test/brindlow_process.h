// Internal to brindlow/test/.
// The built program as a child process, started in a fresh folder of its own
// (with "public/" and the framework's image folder, as `make run` lays them
// out; TMPDIR is a fresh "tmp/" in it) on 127.0.0.1 and a free port. Standard
// output and standard error go to files in the folder, so that a test can
// check everything the program ever wrote.
//
//   BrindlowProcess brindlow({{"public/a.ico", "icon"}});
//   std::string answer = brindlow.exchange("GET / HTTP/1.1\r\n...\r\n\r\n");
//   EXPECT_EQ(brindlow.interrupt(), 0);
//   EXPECT_EQ(brindlow.output(), "");
//
// Readiness is a connection the program accepts, never a sleep; every exchange
// and the wait for the end have a time limit. The destructor interrupts a
// program still running and removes the folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BrindlowTest {

class BrindlowProcess {
 public:
  // Writes `files` (path relative to the folder, contents), then starts the
  // program, allowed at most `descriptor_limit` open descriptors when given.
  explicit BrindlowProcess(const std::vector<std::pair<std::string, std::string>>& files = {},
                           std::optional<int> descriptor_limit = std::nullopt);
  BrindlowProcess(const BrindlowProcess&) = delete;
  BrindlowProcess& operator=(const BrindlowProcess&) = delete;
  ~BrindlowProcess();

  [[nodiscard]] int port() const noexcept { return port_; }
  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  // The program's TMPDIR.
  [[nodiscard]] std::filesystem::path tmpdir() const { return folder_ / "tmp"; }

  // Sends `request` on a new connection and reads until the program closes it,
  // so the request should ask for "Connection: close".
  [[nodiscard]] std::string exchange(std::string_view request) const;

  // Sends SIGINT and waits for the end: the exit status, or 128 + the signal
  // when a signal ended it (SIGKILL after the time limit). Runs at most once.
  int interrupt();
  // What the program wrote on standard output and standard error so far.
  [[nodiscard]] std::string output() const;
  [[nodiscard]] std::string errors() const;

 private:
  void wait_until_accepting();

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A GET request for `resource` that asks the program to close the connection.
[[nodiscard]] std::string get_request(std::string_view resource,
                                      std::string_view more_headers = {});

}  // namespace BrindlowTest
