// Keeps a benchmarked call whose result is thrown away from being optimised out.
//
//   runner.report("Array#last", [] { Benchmark::keep(last()); });
//
// The compiler must assume that the empty assembly reads `value` and any
// memory, so the value has to be computed and stored; no instruction is added.
#pragma once

namespace Benchmark {

template <typename T>
inline void keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace Benchmark
