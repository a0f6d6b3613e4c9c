// Counts the heap allocations of the whole binary that links it, so that a
// benchmark can report what an operation costs in allocations:
//
//   const auto before = Bench::allocations();
//   ...
//   state.counters["allocs/op"] = double(Bench::allocations() - before) / n;
//
// Linking bench_allocation_count replaces the global operator new and delete.
#pragma once

#include <cstdint>

namespace Bench {

// Allocations made so far through operator new.
[[nodiscard]] std::uint64_t allocations() noexcept;

}  // namespace Bench
