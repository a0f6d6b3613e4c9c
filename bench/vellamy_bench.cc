// vellamy's page builds per second: the home page from its two templates (view,
// then layout) against copying the finished page's bytes into a fresh string,
// the least any builder must do. bench/vellamy_run.sh measures the program over
// HTTP against nginx.
#include <benchmark/benchmark.h>

#include <string>

#include "vellamy/src/pages.h"

namespace {

void BM_HomePage(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string page = Vellamy::home_page_text("/");
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_HomePage);

void BM_HomePageCopy(benchmark::State& state) {
  const std::string finished = Vellamy::home_page_text("/");
  for (auto _ : state) {
    std::string page(finished);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * finished.size()));
}
BENCHMARK(BM_HomePageCopy);

}  // namespace

BENCHMARK_MAIN();
