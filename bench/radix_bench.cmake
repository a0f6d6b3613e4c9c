add_executable(radix_bench radix_bench.cc)
target_link_libraries(radix_bench PRIVATE radix benchmark::benchmark bench_allocation_count)
enable_warnings(radix_bench)
