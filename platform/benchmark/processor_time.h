// The processor-time runner: user, system, total and real seconds of one call
// of each labelled block.
//
//   Benchmark::ProcessorTime runner;
//   runner.report("String#+", [] { Benchmark::keep(concat()); });
//   runner.report("String.build", [] { Benchmark::keep(build()); });
//   runner.run();
//   //                    user     system      total        real
//   // String#+       1.810000   0.420000   2.230000 (  2.231840)
//   // String.build   0.000000   0.000000   0.000000 (  0.001412)
//
// Each block runs exactly once, in registration order, with no warm-up. The
// processor figures come from times() in clock ticks (sysconf(_SC_CLK_TCK)),
// so they move in steps of one tick; the real time is the wall clock in ticks
// of 100 ns. The total adds the user and system times of the process and of
// its waited-for children. A row's label is written before its block runs.
// An exception from a block passes through, its label already written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Benchmark {

// What one call of a block took, in seconds.
struct Measurement {
  std::string label;
  double user = 0.0;
  double system = 0.0;
  double child_user = 0.0;
  double child_system = 0.0;
  double real = 0.0;

  [[nodiscard]] double total() const noexcept { return user + system + child_user + child_system; }
};

class ProcessorTime {
 public:
  using Writer = std::function<void(std::string_view)>;

  // Output goes to `write`, standard output by default.
  explicit ProcessorTime(Writer write = {});

  // Adds an entry after those already registered; the label width grows to
  // the label's length in characters when that is larger.
  void report(std::string label, std::function<void()> block);

  // Writes the header, then measures each entry and writes its row.
  void run();

  [[nodiscard]] int32_t label_width() const noexcept { return label_width_; }

 private:
  struct Entry {
    std::string label;
    std::function<void()> block;
  };

  Writer write_;
  std::vector<Entry> entries_;
  int32_t label_width_ = 0;
};

// Calls `block` once and returns what it took.
[[nodiscard]] Measurement measure(std::string label, const std::function<void()>& block);

// `label_width` blanks, then "       user     system      total        real\n".
[[nodiscard]] std::string header(int32_t label_width);

// The label and the blanks that bring the figures to the column after the
// widest label: label_width - length + 1 of them, when that is positive.
[[nodiscard]] std::string row_label(std::string_view label, int32_t label_width);

// "  %.6f   %.6f   %.6f (  %.6f)" with user, system, total and real seconds.
[[nodiscard]] std::string figures(const Measurement& measurement);

}  // namespace Benchmark
