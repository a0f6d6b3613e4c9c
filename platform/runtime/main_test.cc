/*
 * Checks how a program ends by running a separate probe program and comparing its exit status and
 * output streams, since the endings under test would end the test process too. The report's text
 * and its sink are tested inside this process instead. The probe registers two printing handlers
 * before it looks at its mode, so their lines close the expected output.
 */
#include "platform/runtime/main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "platform/exception.h"
#include "platform/runtime/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ChildProcess::Result probe(const std::string& mode, std::string_view input = "",
                           const ChildProcess::Options& options = {}) {
  return ChildProcess::run(RUNTIME_PROBE, {mode}, input, options);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(RunProgram, NormalEndRunsHandlersLatestFirstAndFlushes) {
  auto result = probe("lines");
  EXPECT_EQ(result.status, 0);
  // The probe mixes Stdio, printf and std::cout here, so this also pins their order. Its last text
  // has no line end, so the first line printed by a handler joins it.
  EXPECT_EQ(result.out,
            "one\ntwo and printf\ncout\n\nno line end"
            "last registered\nfirst registered\n");
  EXPECT_EQ(result.err, "");
}

TEST(RunProgram, UnhandledExceptionReportsAfterHandlersWithStatus1) {
  auto result = probe("raise");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "before\nlast registered\nfirst registered\n");
  std::vector<std::string> lines = lines_of(result.err);
  // Stops the test on failure, because the code below indexes into the lines.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Invalid Float64: 1,5 (ArgumentError)");
  EXPECT_THAT(result.err, HasSubstr("probe_failing_step"));
  // getline adds no entry for the final line feed, so an empty entry here would mean a blank line
  // inside the report.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], "") << i;
  EXPECT_EQ(result.err.back(), '\n');
}

TEST(RunProgram, ReportFirstLineForEveryKindOfException) {
  struct Row {
    std::string mode;
    std::string err_start;
  };
  const Row rows[] = {
      {"raise-empty", " (Exception)\n"},            // no message: the line starts with the blank
      {"raise-std", "gone (std::out_of_range)\n"},  // no backtrace: the line is the report
      {"raise-other", " (unknown exception)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    auto result = probe(row.mode);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "last registered\nfirst registered\n");
    EXPECT_THAT(result.err, StartsWith(row.err_start));
  }
  EXPECT_EQ(probe("raise-std").err, "gone (std::out_of_range)\n");
}

TEST(RunProgram, ExitProgramRunsHandlersFlushesAndKeepsStatus) {
  auto result = probe("exit");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "before\npartiallast registered\nfirst registered\n");
  EXPECT_EQ(result.err, "");
}

TEST(RunProgram, FailingHandlerIsReportedAndTheOthersStillRun) {
  // Handlers run latest first: the one calling exit_program(4) starts, the nested run reports the
  // IndexError and goes on to the two printing handlers, and the process ends with 4.
  auto result = probe("handler-raises");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, "last registered\nfirst registered\n");
  EXPECT_THAT(result.err, StartsWith("Index out of bounds (IndexError)\n"));
}

TEST(RunProgram, BodyGetsTheArgumentsAfterTheProgramName) {
  // Calls run() directly because probe() passes a single argument. The blank in "a b" and the
  // empty text show that arguments arrive unsplit and that an empty one is kept.
  auto result = ChildProcess::run(RUNTIME_PROBE, {"args", "a b", ""}, "");
  EXPECT_EQ(result.out, "a b\n\nlast registered\nfirst registered\n");
}

TEST(ExceptionReport, MessageClassThenOneFrameALine) {
  try {
    throw IndexError();
  } catch (const IndexError& error) {
    std::string expected = "Index out of bounds (IndexError)\n";
    for (const std::string& frame : error.backtrace().frames()) expected += frame + "\n";
    EXPECT_EQ(exception_report(error), expected);
    EXPECT_GT(error.backtrace().size(), 0u);
  }
  EXPECT_EQ(exception_report(std::runtime_error("")), " (std::runtime_error)\n");
}

TEST(ExceptionReport, GoesToAReplaceableSink) {
  std::string reports;
  set_report_sink([&](std::string_view report) { reports.append(report); });
  try {
    throw std::out_of_range("past the end");
  } catch (...) {
    report_current_exception();
  }
  try {
    throw 42;
  } catch (...) {
    report_current_exception();
  }
  report("a line\n");
  // The sink refers to the local `reports`, so it must be taken out before the test returns.
  set_report_sink({});
  EXPECT_EQ(reports, "past the end (std::out_of_range)\n (unknown exception)\na line\n");
}

}  // namespace
