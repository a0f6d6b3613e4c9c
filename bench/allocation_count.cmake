# The counting operator new that benchmarks link to report allocations.
add_library(bench_allocation_count STATIC ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cc)
target_include_directories(bench_allocation_count PUBLIC ${PROJECT_SOURCE_DIR})
enable_warnings(bench_allocation_count)
