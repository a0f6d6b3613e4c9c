// The iterations-per-second runner: how many times a second each labelled
// block runs, and how the blocks compare.
//
//   Benchmark::IterationsPerSecond runner(std::chrono::seconds(5), std::chrono::seconds(2),
//                                         /*interactive=*/Stdio::stdout_tty());
//   runner.report("Array#[-1]", [] { Benchmark::keep(index()); });
//   runner.report("Array#last", [] { Benchmark::keep(last()); });
//   runner.run();
//   runner.write_table();
//   // Array#[-1] 412.61M (  2.42ns) (± 1.10%)       fastest
//   // Array#last 404.12M (  2.47ns) (± 0.97%)  1.02× slower
//
// Warm-up calls each block for the warm-up time and sets its batch size
// (`cycles`) to the calls that fit into 100 ms. Measuring then runs batches of
// `cycles` calls until the measuring time has passed; each batch gives one
// sample, cycles / batch seconds. Statistics are over the whole population
// (variance divided by n). The fastest entry has the highest mean (the first
// registered of equals); every entry's slower factor is the fastest mean over
// its own. With `interactive` set, the table of the entries measured so far is
// written after each entry, followed by ESC "[" count "A", so that on a terminal
// the next table overwrites it. Times come from the monotonic clock. Blocks are
// called on the calling thread; an exception from a block passes through.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Benchmark {

// One labelled block and what measuring it found.
struct IpsEntry {
  std::string label;
  std::function<void()> block;
  int32_t cycles = 1;
  bool measured = false;
  int64_t size = 0;  // samples taken
  double mean = 0.0;
  double variance = 0.0;
  double stddev = 0.0;
  double relative_stddev = 0.0;  // percent of the mean
  double slower = 1.0;
};

class IterationsPerSecond {
 public:
  using Writer = std::function<void(std::string_view)>;

  // Output goes to `write`, standard output by default.
  IterationsPerSecond(std::chrono::nanoseconds calculation, std::chrono::nanoseconds warmup,
                      bool interactive, Writer write = {});

  // Adds an entry after those already registered.
  void report(std::string label, std::function<void()> block);

  // Warms up every entry, then measures every entry, then compares them.
  void run();

  // Writes the table of the measured entries.
  void write_table();

  [[nodiscard]] const std::vector<IpsEntry>& entries() const noexcept { return entries_; }

 private:
  void warm_up(IpsEntry& entry);
  void measure(IpsEntry& entry);

  std::chrono::nanoseconds calculation_;
  std::chrono::nanoseconds warmup_;
  bool interactive_;
  Writer write_;
  std::vector<IpsEntry> entries_;
};

struct Statistics {
  int64_t size = 0;
  double mean = 0.0;
  double variance = 0.0;
  double stddev = 0.0;
  double relative_stddev = 0.0;
};

// Population statistics of `samples`, which must not be empty.
[[nodiscard]] Statistics statistics(std::span<const double> samples);

// The calls that fit into 100 ms, given `count` calls in `elapsed_ms`,
// truncated; 1 when that is below 1, at most INT32_MAX.
[[nodiscard]] int32_t cycles_per_100ms(int64_t count, double elapsed_ms);

// Sets `slower` of every measured entry. Entries not measured are left alone.
void compare(std::span<IpsEntry> entries);

// The mean as "123.46M": rounded to two decimals after scaling to k, M or G,
// padded on the left to 6 characters, then the suffix ("k", "M", "G" or a blank).
[[nodiscard]] std::string mean_text(double mean);

// The time of one iteration, 1 / mean, as "   8.1ns": rounded to two decimals
// in s, ms, µs or ns, padded on the left to 6 characters, then the two-character
// unit ("s ", "ms", "µs", "ns").
[[nodiscard]] std::string iteration_time_text(double mean);

// "fastest" for a factor of exactly 1.0, else "%5.2f× slower".
[[nodiscard]] std::string comparison_text(double slower);

// The table of the measured entries, one line each, in registration order:
// "%s %s (%s) (±%5.2f%%) %s\n" with the label and the comparison text padded on
// the left to the longest of their kind (in characters).
[[nodiscard]] std::string table(std::span<const IpsEntry> entries);

}  // namespace Benchmark
