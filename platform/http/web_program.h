// For end-to-end tests of a web program (target web_program_testing): the
// built program as a child process in a fresh folder of its own, serving
// 127.0.0.1 on a free port ("-b 127.0.0.1 -p PORT"). Standard output and
// standard error go to files in the folder, so that a test can check
// everything the program ever wrote. A program's own test support lays out
// the folder, then starts it:
//
//   HTTP::testing::WebProgram program("vellamy");       // the fresh folder
//   std::filesystem::create_directory(program.folder() / "public");
//   program.write_files({{"public/about", "a file"}});
//   program.start(VELLAMY_PATH);
//   std::string answer = program.exchange(closing_request("GET", "/about"));
//   EXPECT_EQ(program.interrupt(), 0);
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

namespace HTTP::testing {

// The whole contents of the file at `path` ("" when it cannot be read).
[[nodiscard]] std::string contents(const std::filesystem::path& path);

class WebProgram {
 public:
  // (path relative to the folder, contents)
  using Files = std::vector<std::pair<std::string, std::string>>;
  // (variable, its new value or none to remove it)
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // Makes the fresh folder, named after `name`, in the temporary folder.
  explicit WebProgram(std::string_view name);
  WebProgram(const WebProgram&) = delete;
  WebProgram& operator=(const WebProgram&) = delete;
  ~WebProgram();

  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  // 0 until start().
  [[nodiscard]] int port() const noexcept { return port_; }

  // Writes each file, making the folders it needs.
  void write_files(const Files& files) const;
  // Lays the folder out as a framework program expects it: "public/", and
  // "lib/corvane/images" linked to `images`.
  void lay_out_framework_folders(const std::filesystem::path& images) const;

  // Runs `path` in the folder with `environment` applied, allowed at most
  // `descriptor_limit` open descriptors when given, and returns once it accepts
  // connections. Throws std::runtime_error when it cannot be started, ends
  // before it listens, or does not accept within the time limit. Call once.
  void start(const std::string& path, const Environment& environment = {},
             std::optional<int> descriptor_limit = std::nullopt);

  // Sends `request` as it stands on a new connection and reads until the
  // program closes it, so the request should ask for "Connection: close".
  // Throws std::runtime_error when no whole answer comes within the time limit.
  [[nodiscard]] std::string exchange(std::string_view request) const;
  // Sends `bytes` on a new connection and goes away without reading: with
  // `reset`, by a TCP reset instead of an orderly close.
  void abandon(std::string_view bytes, bool reset) const;

  // Sends SIGINT and waits for the end: the exit status, or 128 + the signal
  // when a signal ended it (SIGKILL after the time limit). Runs at most once;
  // later calls return the same status.
  int interrupt();
  // What the program wrote on standard output and standard error so far.
  [[nodiscard]] std::string output() const;
  [[nodiscard]] std::string errors() const;

 private:
  void wait_until_accepting();

  std::string name_;
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A request for `resource` that asks the program to close the connection:
// the request line, Host, `more_headers` (each ending in "\r\n"), then `body`.
[[nodiscard]] std::string closing_request(std::string_view method, std::string_view resource,
                                          std::string_view more_headers = {},
                                          std::string_view body = {});

}  // namespace HTTP::testing
