#include "quillet/array_last.h"

#include <chrono>

#include "platform/benchmark/iterations_per_second.h"
#include "platform/benchmark/keep.h"
#include "platform/collections/array.h"
#include "platform/runtime/stdio.h"

namespace Quillet {

const std::vector<InclusiveRange>& ARY() {
  static const std::vector<InclusiveRange> ary = {{1, 100}};
  return ary;
}

InclusiveRange index() { return at(ARY(), -1); }

InclusiveRange last() { return last_of(ARY()); }

void run() {
  (void)ARY();  // created before the measuring starts, as a start-up constant
  const bool interactive = Stdio::stdout_tty();
#ifndef __OPTIMIZE__
  // The compiler defines __OPTIMIZE__ for -O1 and above: this is the Debug build.
  Stdio::puts("Warning: this build is not optimised; its measurements are not useful.");
#endif
  Benchmark::IterationsPerSecond runner(std::chrono::seconds(5), std::chrono::seconds(2),
                                        interactive);
  runner.report("Array#[-1]", [] { Benchmark::keep(index()); });
  runner.report("Array#last", [] { Benchmark::keep(last()); });
  runner.run();
  runner.write_table();
}

}  // namespace Quillet
