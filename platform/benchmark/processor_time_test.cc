/*
 * Checks the text functions against exact strings, and the runner and measure() with real blocks.
 * As the clocks differ from run to run, measured times are matched by pattern or compared with
 * bounds that leave room for tick rounding.
 */
#include "platform/benchmark/processor_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <thread>

namespace {

TEST(ProcessorTime, HeaderAndRowLabelsLineUpAfterTheWidestLabel) {
  EXPECT_EQ(Benchmark::header(12),
            std::string(12, ' ') + "       user     system      total        real\n");
  EXPECT_EQ(Benchmark::header(0), "       user     system      total        real\n");
  struct Row {
    std::string_view label;
    int32_t width;
    std::string_view text;
  };
  const Row rows[] = {
      {"String#+", 12, "String#+     "},
      {"String.build", 12, "String.build "},
      {"ß€", 3, "ß€  "},  // counted in characters
      {"", 0, " "},
      {"too long", 2, "too long"},  // never negative
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Benchmark::row_label(row.label, row.width), row.text);
  }
}

TEST(ProcessorTime, FiguresTemplate) {
  Benchmark::Measurement m;
  m.user = 1.81;
  m.system = 0.42;
  m.child_user = 0.005;
  // The children's times have no column of their own but count in the total: 1.81 + 0.42 + 0.005 +
  // 0.005 = 2.24.
  m.child_system = 0.005;
  m.real = 2.2318404;
  EXPECT_DOUBLE_EQ(m.total(), 2.24);
  EXPECT_EQ(Benchmark::figures(m), "  1.810000   0.420000   2.240000 (  2.231840)");
  m = {};
  m.user = 12.5;  // not padded: a wider figure shifts the rest
  m.real = 123.0000004;
  EXPECT_EQ(Benchmark::figures(m), "  12.500000   0.000000   12.500000 (  123.000000)");
  m.real = 1e300;  // far beyond any fixed buffer
  // The number has 301 digits before the point. They are matched as any digits, since the double
  // nearest to 1e300 is not a 1 followed by zeros only.
  EXPECT_THAT(Benchmark::figures(m),
              testing::MatchesRegex("  12\\.5.*\\(  1[0-9]{300}\\.000000\\)"));
}

TEST(ProcessorTime, RunWritesHeaderThenOneRowPerEntryInOrder) {
  std::string out;
  std::vector<std::string> order;
  Benchmark::ProcessorTime runner([&](std::string_view text) { out += text; });
  runner.report("String#+", [&] {
    // Copies the output as it stands while the block runs, so the last check can show that header
    // and label were written by then and no figures yet.
    order.push_back("concat:" + out);  // the label is out before the block runs
  });
  runner.report("String.build", [&] {
    order.push_back("build");
    // Sleeping passes real time but uses hardly any processor time, so only the real column is
    // checked for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  EXPECT_EQ(runner.label_width(), 12);
  runner.run();
  const std::string figures =
      "  [0-9]+\\.[0-9]{6}   [0-9]+\\.[0-9]{6}   [0-9]+\\.[0-9]{6} \\(  ([0-9]+\\.[0-9]{6})\\)\n";
  std::smatch match;
  ASSERT_TRUE(std::regex_match(out, match,
                               std::regex(" {12}       user     system      total        real\n"
                                          "String#\\+     " +
                                          figures + "String.build " + figures)))
      << out;
  // Group 2 is the real time of the second row; the bound lies below the 20 ms slept to leave some
  // room.
  EXPECT_GE(std::stod(match[2]), 0.015);  // the sleeping block's real seconds
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "concat:" + Benchmark::header(12) + "String#+     ");
}

TEST(ProcessorTime, MeasureCountsProcessorAndRealTime) {
  // Busy for 100 ms of processor time, however loaded the machine is.
  Benchmark::Measurement m = Benchmark::measure("busy", [] {
    const std::clock_t end = std::clock() + CLOCKS_PER_SEC / 10;
    // volatile makes every pass do a real load and store.
    volatile uint64_t sink = 0;
    while (std::clock() < end) sink = sink + 1;
  });
  EXPECT_EQ(m.label, "busy");
  EXPECT_GE(m.user + m.system, 0.08);  // whole ticks only: up to one lost at each end
  // Processor time moves in whole ticks and can come out longer than the work took, so real time
  // may be slightly less.
  EXPECT_GE(m.real, m.user + m.system - 0.02);
  EXPECT_DOUBLE_EQ(m.total(), m.user + m.system + m.child_user + m.child_system);
}

}  // namespace
