/*
 * Times registered blocks in two passes and formats the results as a comparison table. run() first
 * warms up the entries, which turns each call count into the batch size `cycles`, and then
 * measures them in batches of that size, so warm-up has to come before measuring. statistics()
 * reduces the samples to a mean in calls per second, compare() relates the means to the highest
 * one, and table() renders them. The phases share entries_, where the measured flag keeps entries
 * without figures out of comparison and output.
 */
#include "platform/benchmark/iterations_per_second.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/runtime/stdio.h"
#include "platform/text/number.h"
#include "platform/text/unicode.h"

namespace Benchmark {
namespace {

using Clock = std::chrono::steady_clock;

// Counts characters, not bytes, so that a label such as "ß€" does not shift the columns. Text
// already wider than `width` is returned uncut.
std::string padded_left(std::string_view text, std::size_t width) {
  std::size_t length = char_count(text);
  std::string out(length < width ? width - length : 0, ' ');
  out += text;
  return out;
}

// Halves away from zero, as std::round does.
double round2(double value) { return std::round(value * 100.0) / 100.0; }

// Rounds after the caller has chosen the unit, so 999.999 with a blank unit becomes "1000.0 " and
// does not move on to k.
std::string scaled_text(double value, std::string_view unit) {
  std::string text = padded_left(float_to_s(round2(value)), 6);
  text += unit;
  return text;
}

}  // namespace

IterationsPerSecond::IterationsPerSecond(std::chrono::nanoseconds calculation,
                                         std::chrono::nanoseconds warmup, bool interactive,
                                         Writer write)
    : calculation_(calculation),
      warmup_(warmup),
      interactive_(interactive),
      write_(write ? std::move(write) : Writer(Stdio::print)) {}

void IterationsPerSecond::report(std::string label, std::function<void()> block) {
  IpsEntry& entry = entries_.emplace_back();
  entry.label = std::move(label);
  entry.block = std::move(block);
}

void IterationsPerSecond::run() {
  // There is no collected heap to settle before each phase: every object here
  // is freed by its owner as soon as it goes away.
  for (IpsEntry& entry : entries_) warm_up(entry);
  for (IpsEntry& entry : entries_) {
    measure(entry);
    if (!interactive_) continue;
    // The factors are recomputed after each entry, since a newly measured one may be the fastest
    // and change the rows already shown.
    compare(entries_);
    write_table();
    auto measured = std::count_if(entries_.begin(), entries_.end(),
                                  [](const IpsEntry& e) { return e.measured; });
    // Moves the cursor up one line per measured entry, which is the number of rows table() just
    // gave, so that the next table starts on the first of them. This also happens after the last
    // entry, so a final write_table() by the caller draws over the same rows.
    write_("\x1b[" + std::to_string(measured) + "A");
  }
  compare(entries_);
}

void IterationsPerSecond::write_table() { write_(table(entries_)); }

void IterationsPerSecond::warm_up(IpsEntry& entry) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point target = Clock::now() + warmup_;
  int64_t count = 0;
  while (Clock::now() < target) {
    entry.block();
    ++count;
  }
  // Uses the time that really passed, not warmup_, because the last call may run beyond the
  // target: one call of 120 ms in a 50 ms warm-up gives 1 / 120 * 100 = 0.83, hence a batch of
  // one.
  const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
  entry.cycles = cycles_per_100ms(count, elapsed.count());
}

void IterationsPerSecond::measure(IpsEntry& entry) {
  const Clock::time_point target = Clock::now() + calculation_;
  std::vector<double> samples;
  Clock::time_point after;
  // The condition is tested after the batch, so there is at least one sample even when a batch
  // outlasts calculation_; statistics() needs a non-empty span.
  do {
    const Clock::time_point before = Clock::now();
    for (int32_t i = 0; i < entry.cycles; ++i) entry.block();
    after = Clock::now();
    const std::chrono::duration<double> batch = after - before;
    samples.push_back(entry.cycles / batch.count());
  } while (after < target);
  Statistics stats = statistics(samples);
  entry.size = stats.size;
  entry.mean = stats.mean;
  entry.variance = stats.variance;
  entry.stddev = stats.stddev;
  entry.relative_stddev = stats.relative_stddev;
  entry.measured = true;
}

Statistics statistics(std::span<const double> samples) {
  Statistics stats;
  stats.size = static_cast<int64_t>(samples.size());
  double sum = 0.0;
  for (double sample : samples) sum += sample;
  stats.mean = sum / static_cast<double>(samples.size());
  double squares = 0.0;
  for (double sample : samples) squares += (sample - stats.mean) * (sample - stats.mean);
  stats.variance = squares / static_cast<double>(samples.size());
  stats.stddev = std::sqrt(stats.variance);
  stats.relative_stddev = 100.0 * stats.stddev / stats.mean;
  return stats;
}

int32_t cycles_per_100ms(int64_t count, double elapsed_ms) {
  const double cycles = static_cast<double>(count) / elapsed_ms * 100.0;
  // Written to be false for NaN too; the cast below needs a value in range.
  if (!(cycles >= 1.0)) return 1;
  // Also catches infinity, which one call in 0 ms gives. Converting a double outside the range of
  // int32_t would be undefined.
  if (cycles >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(cycles);
}

void compare(std::span<IpsEntry> entries) {
  const IpsEntry* fastest = nullptr;
  for (const IpsEntry& entry : entries) {
    if (entry.measured && (fastest == nullptr || entry.mean > fastest->mean)) fastest = &entry;
  }
  if (fastest == nullptr) return;
  const double fastest_mean = fastest->mean;
  for (IpsEntry& entry : entries) {
    // The fastest mean divided by itself is exactly 1.0, the value comparison_text() tests for;
    // entries with an equal mean get it too.
    if (entry.measured) entry.slower = fastest_mean / entry.mean;
  }
}

std::string mean_text(double mean) {
  // The bounds are inclusive: 1000 has magnitude 3 and stays unscaled, while 12345 has about 4.09,
  // is divided to 12.345 and shown as " 12.35k".
  const double magnitude = std::log10(mean);
  if (magnitude <= 3) return scaled_text(mean, " ");
  if (magnitude <= 6) return scaled_text(mean / 1e3, "k");
  if (magnitude <= 9) return scaled_text(mean / 1e6, "M");
  return scaled_text(mean / 1e9, "G");
}

std::string iteration_time_text(double mean) {
  const double seconds = 1.0 / mean;
  // Here the larger unit keeps its bound: 0.001 s is shown in ms. A mean of 3e6 takes 3.33e-7 s,
  // magnitude about -6.48, and so falls through to "333.33ns".
  const double magnitude = std::log10(seconds);
  if (magnitude >= 0) return scaled_text(seconds, "s ");
  if (magnitude >= -3) return scaled_text(seconds * 1e3, "ms");
  if (magnitude >= -6) return scaled_text(seconds * 1e6, "µs");
  return scaled_text(seconds * 1e9, "ns");
}

std::string comparison_text(double slower) {
  if (slower == 1.0) return "fastest";
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f× slower", slower);
  return text;
}

std::string table(std::span<const IpsEntry> entries) {
  // The widths need a pass of their own, because the first row can be padded only once the longest
  // label and comparison text are known.
  std::size_t label_width = 0;
  std::size_t comparison_width = 0;
  for (const IpsEntry& entry : entries) {
    if (!entry.measured) continue;
    label_width = std::max(label_width, char_count(entry.label));
    comparison_width = std::max(comparison_width, char_count(comparison_text(entry.slower)));
  }
  std::string out;
  for (const IpsEntry& entry : entries) {
    if (!entry.measured) continue;
    char deviation[64];
    std::snprintf(deviation, sizeof deviation, "(±%5.2f%%)", entry.relative_stddev);
    out += padded_left(entry.label, label_width);
    out += ' ';
    out += mean_text(entry.mean);
    out += " (";
    out += iteration_time_text(entry.mean);
    out += ") ";
    out += deviation;
    out += ' ';
    out += padded_left(comparison_text(entry.slower), comparison_width);
    out += '\n';
  }
  return out;
}

}  // namespace Benchmark
