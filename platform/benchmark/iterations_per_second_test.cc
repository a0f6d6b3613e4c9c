/*
 * Checks the formatting and arithmetic functions against fixed values, and the runner itself with
 * phases of a few milliseconds. The table tests build their entries by hand, so their figures do
 * not depend on the clock. The runner tests capture the output through a writer of their own and
 * assert only what holds at any machine speed: the shape of the text, call counts and lower
 * bounds.
 */
#include "platform/benchmark/iterations_per_second.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

using Benchmark::IpsEntry;

// Builds an entry as if it had been measured and compared, with just the figures that table()
// reads. Its block stays empty, so it is not meant to be run.
IpsEntry measured(std::string label, double mean, double relative_stddev, double slower) {
  IpsEntry entry;
  entry.label = std::move(label);
  entry.measured = true;
  entry.mean = mean;
  entry.relative_stddev = relative_stddev;
  entry.slower = slower;
  return entry;
}

TEST(IterationsPerSecond, MeanText) {
  struct Row {
    double mean;
    std::string_view text;
  };
  // The rows sit on and around the unit bounds: 1000 and 1e9 keep the smaller unit, while 1000.5
  // and 2.5e9 move on to the next one.
  const Row rows[] = {
      {123456789, "123.46M"}, {999.999, "1000.0 "},  // rounded after choosing no suffix
      {1000, "1000.0 "},                             // log10 exactly 3 keeps the blank suffix
      {1000.5, "   1.0k"},    {5, "   5.0 "},
      {0.5, "   0.5 "},       {12345, " 12.35k"},  // 12.345 rounds half away from zero
      {999999999, "1000.0M"}, {1e9, "1000.0M"},
      {2.5e9, "   2.5G"},     {1.5e13, "15000.0G"},  // wider than 6: no cut
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mean);
    EXPECT_EQ(Benchmark::mean_text(row.mean), row.text);
  }
}

TEST(IterationsPerSecond, IterationTimeText) {
  struct Row {
    double mean;
    std::string_view text;
  };
  // The time is the reciprocal of the mean: 412610000 calls per second give 1 / 412610000 s, about
  // 2.4236 ns, shown as "  2.42ns". At 1e6 the time is on the bound of one microsecond and stays
  // in µs.
  const Row rows[] = {
      {123456789, "   8.1ns"}, {1000, "   1.0ms"},  // exactly one millisecond
      {1, "   1.0s "},         {0.25, "   4.0s "}, {2, " 500.0ms"},         {1e6, "   1.0µs"},
      {3e5, "  3.33µs"},       {3e6, "333.33ns"},  {412610000, "  2.42ns"}, {1e10, "   0.1ns"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mean);
    EXPECT_EQ(Benchmark::iteration_time_text(row.mean), row.text);
  }
}

TEST(IterationsPerSecond, ComparisonText) {
  EXPECT_EQ(Benchmark::comparison_text(1.0), "fastest");
  // The number takes at least five characters, so 1.02 gets a leading blank and 12.50 below fills
  // the field.
  EXPECT_EQ(Benchmark::comparison_text(1.0204), " 1.02× slower");
  EXPECT_EQ(Benchmark::comparison_text(1.0000001), " 1.00× slower");  // only exactly 1 is fastest
  EXPECT_EQ(Benchmark::comparison_text(12.5), "12.50× slower");
}

TEST(IterationsPerSecond, StatisticsAreOverThePopulation) {
  // The sum is 40, so the mean is 5. The squared deviations 9, 1, 1, 1, 0, 0, 4 and 16 add up to
  // 32, and 32 / 8 gives variance 4, deviation 2 and 2 / 5 = 40 percent.
  const double samples[] = {2, 4, 4, 4, 5, 5, 7, 9};
  Benchmark::Statistics stats = Benchmark::statistics(samples);
  EXPECT_EQ(stats.size, 8);
  EXPECT_DOUBLE_EQ(stats.mean, 5.0);
  EXPECT_DOUBLE_EQ(stats.variance, 4.0);  // divided by n, not n - 1
  EXPECT_DOUBLE_EQ(stats.stddev, 2.0);
  EXPECT_DOUBLE_EQ(stats.relative_stddev, 40.0);
  // Dividing by n keeps a single sample defined: its variance is 0 / 1, where n - 1 would divide
  // by zero.
  const double one[] = {7};
  EXPECT_DOUBLE_EQ(Benchmark::statistics(one).relative_stddev, 0.0);
}

TEST(IterationsPerSecond, CyclesPer100Ms) {
  struct Row {
    int64_t count;
    double elapsed_ms;
    int32_t cycles;
  };
  // 1999 / 2000 * 100 is 99.95 and is cut to 99; 19 calls give 0.95, which is raised to 1. One
  // call in 0 ms gives infinity and 2^40 calls in 1 ms about 1.1e14, both held at the largest
  // int32_t.
  const Row rows[] = {
      {1000, 2000.0, 50}, {1999, 2000.0, 99},  // truncated, not rounded
      {19, 2000.0, 1},                         // slower than 100 ms a call
      {0, 2000.0, 1},     {1, 0.0, 2147483647}, {int64_t{1} << 40, 1.0, 2147483647},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(Benchmark::cycles_per_100ms(row.count, row.elapsed_ms), row.cycles);
  }
}

TEST(IterationsPerSecond, CompareTakesTheFirstOfEqualMeansAndSkipsUnmeasured) {
  // The factors start at 0, so the values checked below must have been set by compare(): 100 / 100
  // = 1 for the first two and 100 / 50 = 2 for the third.
  std::vector<IpsEntry> entries = {measured("a", 100, 0, 0), measured("b", 100, 0, 0),
                                   measured("c", 50, 0, 0), IpsEntry{}};
  entries[3].mean = 1e12;  // not measured: must not become the fastest
  entries[3].slower = 7.0;
  Benchmark::compare(entries);
  EXPECT_EQ(entries[0].slower, 1.0);
  EXPECT_EQ(entries[1].slower, 1.0);
  EXPECT_EQ(entries[2].slower, 2.0);
  EXPECT_EQ(entries[3].slower, 7.0);
}

TEST(IterationsPerSecond, TablePadsLabelsAndComparisonsInCharacters) {
  std::vector<IpsEntry> entries = {
      measured("Array#[-1]", 412610000, 1.1, 1.0),
      measured("Array#last", 404120000, 0.971, 1.0210),
      measured("a", 999.999, 12.345, 1.0),
  };
  // " 1.02× slower" has 13 characters, so the 7 of "fastest" get 6 blanks in front, besides the
  // one that separates the columns.
  EXPECT_EQ(Benchmark::table(entries),
            "Array#[-1] 412.61M (  2.42ns) (± 1.10%)       fastest\n"
            "Array#last 404.12M (  2.47ns) (± 0.97%)  1.02× slower\n"
            "         a 1000.0  (   1.0ms) (±12.35%)       fastest\n");
  entries[1].measured = false;  // only measured entries count for the widths
  // Two characters but five bytes in UTF-8, so "a" must get exactly one blank. With the middle row
  // gone, "fastest" is the longest comparison text and needs no padding.
  entries[0].label = "ß€";
  EXPECT_EQ(Benchmark::table(entries),
            "ß€ 412.61M (  2.42ns) (± 1.10%) fastest\n"
            " a 1000.0  (   1.0ms) (±12.35%) fastest\n");
}

TEST(IterationsPerSecond, InteractiveRunRedrawsTheTableAfterEachEntry) {
  std::string out;
  Benchmark::IterationsPerSecond runner(std::chrono::milliseconds(30),
                                        std::chrono::milliseconds(20), /*interactive=*/true,
                                        [&](std::string_view text) { out += text; });
  int first_calls = 0;
  int second_calls = 0;
  runner.report("first", [&] { ++first_calls; });
  runner.report("second!", [&] { ++second_calls; });
  runner.run();
  runner.write_table();
  const std::string line =
      " *[a-z!]+ [ 0-9.]{6,}[ kMG] \\([ 0-9.]{6}(s |ms|µs|ns)\\) \\(±[ 0-9.]{5}%\\) ";
  // The first table holds a single entry, which can only be the fastest.
  const std::string fastest = line + " *fastest\n";
  // Once both entries are measured either may be the fastest, as the blocks do nearly the same
  // work, so the pattern accepts both outcomes in each row.
  const std::string any = line + "( *fastest|[ 0-9.]{5,}× slower)\n";
  // One line then ESC[1A, two lines then ESC[2A, then the final two lines.
  EXPECT_TRUE(std::regex_match(
      out, std::regex(fastest + "\x1b\\[1A" + any + any + "\x1b\\[2A" + any + any)))
      << out;
  EXPECT_GT(first_calls, 0);
  EXPECT_GT(second_calls, 0);
  // An entry is measured in at least one batch of at least one call, whatever the speed of the
  // machine.
  for (const IpsEntry& entry : runner.entries()) {
    EXPECT_TRUE(entry.measured);
    EXPECT_GE(entry.cycles, 1);
    EXPECT_GE(entry.size, 1);
  }
}

TEST(IterationsPerSecond, SlowBlockGetsOneCallPerBatchAndAtLeastOneBatch) {
  std::string out;
  // Both phases far shorter than one call, long enough that a busy machine
  // cannot pass them before the first call starts.
  Benchmark::IterationsPerSecond runner(
      std::chrono::milliseconds(50), std::chrono::milliseconds(50),
      /*interactive=*/false, [&](std::string_view text) { out += text; });
  int calls = 0;
  runner.report("slow", [&] {
    ++calls;
    // Longer than either phase: warm-up gets one call and at most 1 / 120 * 100 = 0.83 calls per
    // 100 ms, raised to 1, and the single batch already ends after its target.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  });
  runner.run();
  EXPECT_EQ(out, "");  // nothing before the table when not interactive
  EXPECT_EQ(runner.entries()[0].cycles, 1);
  EXPECT_EQ(runner.entries()[0].size, 1);
  EXPECT_EQ(calls, 2);  // one warm-up call, one batch of one
  // With one entry the fastest mean is its own.
  EXPECT_EQ(runner.entries()[0].slower, 1.0);
}

}  // namespace
