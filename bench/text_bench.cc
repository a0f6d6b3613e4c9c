// Float text against printf's "%.17g" on the same values, and the quoted form
// and HTML escape against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/text/html.h"
#include "platform/text/inspect.h"
#include "platform/text/number.h"

namespace {

// Half typed-in rates (short decimals), half arbitrary finite doubles.
const std::vector<double>& float_values() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int> digits(1, 99999999);
    std::vector<double> made;
    while (made.size() < 4096) {
      made.push_back(digits(random) / 1e8 * 100);
      const uint64_t bits = random();
      double any;
      std::memcpy(&any, &bits, sizeof any);
      if (std::isfinite(any)) made.push_back(any);
    }
    return made;
  }();
  return values;
}

void BM_FloatText(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (double value : float_values()) {
      out.clear();
      append_float(out, value);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * float_values().size());
}
BENCHMARK(BM_FloatText);

void BM_Snprintf17g(benchmark::State& state) {
  char text[32];
  for (auto _ : state) {
    for (double value : float_values()) {
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.17g", value));
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * float_values().size());
}
BENCHMARK(BM_Snprintf17g);

// Report and listing text: mostly plain ASCII words, a few characters that each
// escape replaces (quotes, markup, a line end) and some letters outside ASCII.
const std::string& sample_text() {
  static const std::string text = [] {
    const std::string line =
        "Unhandled exception in the request for /artists/277: the name \"Dvořák\" was "
        "expected but the row held nothing, so the page could not be built <b>today</b>\n";
    std::string made;
    while (made.size() < 64 * 1024) made += line;
    return made;
  }();
  return text;
}

void BM_CopyBytes(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    out.append(sample_text());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * sample_text().size());
}
BENCHMARK(BM_CopyBytes);

void BM_QuotedForm(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    append_inspect(out, sample_text());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * sample_text().size());
}
BENCHMARK(BM_QuotedForm);

void BM_HtmlEscape(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    append_html_escape(out, sample_text());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * sample_text().size());
}
BENCHMARK(BM_HtmlEscape);

}  // namespace

BENCHMARK_MAIN();
