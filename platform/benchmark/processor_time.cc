/*
 * Runs each registered block once and prints its processor and wall-clock seconds as a table.
 * report() collects the entries and widens the shared label column; run() writes the header at
 * that width, so an entry must be registered before run() to appear. For each entry, measure()
 * reads the clocks before and after the block, and figures() formats the differences.
 */
#include "platform/benchmark/processor_time.h"

#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/runtime/stdio.h"
#include "platform/text/unicode.h"

namespace Benchmark {
namespace {

// Running totals in seconds. Only the difference of two readings is used, so processor time spent
// before the block drops out.
struct ProcessTimes {
  double user;
  double system;
  double child_user;
  double child_system;
};

ProcessTimes process_times() {
  // Held as a double so that the divisions below keep fractions: 181 ticks at 100 a second are
  // 1.81 s.
  const auto ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  tms now{};
  ::times(&now);
  return {static_cast<double>(now.tms_utime) / ticks, static_cast<double>(now.tms_stime) / ticks,
          static_cast<double>(now.tms_cutime) / ticks, static_cast<double>(now.tms_cstime) / ticks};
}

using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;  // 100 ns each

int64_t wall_clock_ticks() {
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int32_t label_length(std::string_view label) { return static_cast<int32_t>(char_count(label)); }

}  // namespace

ProcessorTime::ProcessorTime(Writer write)
    : write_(write ? std::move(write) : Writer(Stdio::print)) {}

void ProcessorTime::report(std::string label, std::function<void()> block) {
  // The length is taken before the next line moves the label away.
  label_width_ = std::max(label_width_, label_length(label));
  entries_.push_back({std::move(label), std::move(block)});
}

void ProcessorTime::run() {
  write_(header(label_width_));
  for (const Entry& entry : entries_) {
    write_(row_label(entry.label, label_width_));
    write_(figures(measure(entry.label, entry.block)) + "\n");
  }
}

Measurement measure(std::string label, const std::function<void()>& block) {
  const ProcessTimes before = process_times();
  const int64_t started = wall_clock_ticks();
  block();
  const ProcessTimes after = process_times();
  const int64_t ended = wall_clock_ticks();
  Measurement measurement;
  measurement.label = std::move(label);
  measurement.user = after.user - before.user;
  measurement.system = after.system - before.system;
  measurement.child_user = after.child_user - before.child_user;
  measurement.child_system = after.child_system - before.child_system;
  // Ticks of 100 ns to seconds: 14120 ticks are 0.001412 s.
  measurement.real = static_cast<double>(ended - started) / 10000000.0;
  return measurement;
}

std::string header(int32_t label_width) {
  // A negative width counts as 0; cast to size_t it would ask for a huge string.
  std::string out(static_cast<std::size_t>(std::max(label_width, 0)), ' ');
  out += "       user     system      total        real\n";
  return out;
}

std::string row_label(std::string_view label, int32_t label_width) {
  std::string out(label);
  // "String#+" at width 12 gets 12 - 8 + 1 = 5 blanks, and the widest label gets one. A label
  // longer than the width gives 0 or less and stays as it is.
  const int32_t blanks = label_width - label_length(label) + 1;
  if (blanks > 0) out.append(static_cast<std::size_t>(blanks), ' ');
  return out;
}

std::string figures(const Measurement& measurement) {
  static constexpr const char* TEMPLATE = "  %.6f   %.6f   %.6f (  %.6f)";
  const double total = measurement.total();
  // Sized first: a figure has no upper bound on its digits before the point.
  const int length = std::snprintf(nullptr, 0, TEMPLATE, measurement.user, measurement.system,
                                   total, measurement.real);
  std::string text(static_cast<std::size_t>(length), '\0');
  // The size passed includes the terminating null, which lands on the string's own terminator;
  // without the + 1 the last character would be cut off.
  std::snprintf(text.data(), text.size() + 1, TEMPLATE, measurement.user, measurement.system, total,
                measurement.real);
  return text;
}

}  // namespace Benchmark
