#include "pennarow/string_building.h"

#include <utility>

#include "pennarow/string_builder.h"
#include "platform/benchmark/keep.h"
#include "platform/benchmark/processor_time.h"

namespace Pennarow {
namespace {

// A new text holding both sides; an empty side gives the other one itself.
std::string joined(std::string left, std::string right) {
  if (left.empty()) return right;
  if (right.empty()) return left;
  std::string text;
  text.reserve(left.size() + right.size());
  text.append(left).append(right);
  return text;
}

}  // namespace

std::string concat() {
  std::string text;
  for (int32_t i = 0; i < N; ++i) text = joined(std::move(text), std::to_string(i));
  return text;
}

// Flattened so that the digit writer is inlined into the loop: the digits go
// straight into the buffer without a call per number.
[[gnu::flatten]] std::string build() {
  StringBuilder builder(64);
  for (int32_t i = 0; i < N; ++i) builder.write_int(i);
  return std::move(builder).to_s();
}

void run() {
  Benchmark::ProcessorTime runner;
  runner.report("String#+", [] { Benchmark::keep(concat()); });
  runner.report("String.build", [] { Benchmark::keep(build()); });
  runner.run();
}

}  // namespace Pennarow
