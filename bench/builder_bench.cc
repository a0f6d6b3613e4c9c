// pennarow's string builder against a plain std::string append loop writing the
// same digits, 0 to N-1. The builder must not be the slower of the two.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>

#include "pennarow/string_building.h"

namespace {

void BM_StringBuilder(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = Pennarow::build();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * 488890);
}
BENCHMARK(BM_StringBuilder);

void BM_StdStringAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (int32_t i = 0; i < Pennarow::N; ++i) {
      char digits[11];
      auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
      text.append(digits, end);
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * 488890);
}
BENCHMARK(BM_StdStringAppend);

}  // namespace

BENCHMARK_MAIN();
