// For tests: runs a program as a child process with a given standard input and
// collects its standard output, standard error and exit status.
//
//   ChildProcess::Result result = ChildProcess::run(DALVENNE_PATH, {}, "EUR - 0.9\n");
//   EXPECT_EQ(result.status, 0);
//   EXPECT_EQ(result.out, "...");
//
// The input is written while the outputs are read, so neither side can block
// the other on a full pipe. A child still running after `time_limit` is killed.
// Calling run() makes the calling process ignore SIGPIPE, so that a child which
// ends without reading all its input does not end the test with it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace ChildProcess {

struct Options {
  // Standard output is a pseudo-terminal instead of a pipe. The terminal's
  // output processing stays on, so each "\n" comes back as "\r\n".
  bool stdout_terminal = false;
  std::chrono::milliseconds time_limit{30000};
};

struct Result {
  // The exit status, or 128 + the signal number when a signal ended the child.
  int status = -1;
  std::string out;
  std::string err;
  // True when the child was killed for running past the time limit.
  bool timed_out = false;
};

// Runs `path` with `args` (without the program name), feeding `input` to its
// standard input and then closing it. Throws Exception when the child cannot
// be started.
[[nodiscard]] Result run(const std::string& path, const std::vector<std::string>& args,
                         std::string_view input, const Options& options = {});

}  // namespace ChildProcess
