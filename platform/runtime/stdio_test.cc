#include "platform/runtime/stdio.h"

#include <gtest/gtest.h>

#include "platform/runtime/child_process.h"

namespace {

ChildProcess::Result probe(const std::string& mode, std::string_view input = "",
                           const ChildProcess::Options& options = {}) {
  return ChildProcess::run(RUNTIME_PROBE, {mode}, input, options);
}

constexpr std::string_view HANDLERS_OUT = "last registered\nfirst registered\n";

TEST(Stdio, ReadLineDropsLfAndCrLfAndKeepsAnUnendedLastLine) {
  struct Row {
    std::string_view input;
    std::string_view lines;
  };
  const Row rows[] = {
      {"", ""},
      {"a\nb\n", "<a>\n<b>\n"},
      {"a\r\nb\r\n", "<a>\n<b>\n"},
      {"last", "<last>\n"},
      {"\n\r\n\n", "<>\n<>\n<>\n"},
      {"a\rb\n", "<a\rb>\n"},  // a lone carriage return is no line end
      {"x\r\r\n", "<x\r>\n"},  // only one is taken off with the line feed
      {"end\r", "<end\r>\n"},  // without a line feed there is no line end
      {std::string_view("n\0l\n", 4), std::string_view("<n\0l>\n", 6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.input)));
    auto result = probe("echo", row.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string(row.lines) + std::string(HANDLERS_OUT));
  }
}

TEST(Stdio, ReadLineTakesLongLines) {
  std::string line(100000, 'x');
  auto result = probe("echo", line + "\n");
  EXPECT_EQ(result.out, "<" + line + ">\n" + std::string(HANDLERS_OUT));
}

TEST(Stdio, LinesAreOutAtTheirLineEndEvenIntoAPipe) {
  // The probe kills itself: only what was flushed before survives.
  auto result = probe("killed");
  EXPECT_EQ(result.status, 128 + 9);
  EXPECT_EQ(result.out, "whole line\n");
  EXPECT_EQ(result.err, "error line\n");
}

TEST(Stdio, StdoutTtyTellsATerminalFromAPipe) {
  EXPECT_EQ(probe("tty").out, "no terminal\n" + std::string(HANDLERS_OUT));
  auto result = probe("tty", "", {.stdout_terminal = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "terminal\r\nlast registered\r\nfirst registered\r\n");
}

}  // namespace
