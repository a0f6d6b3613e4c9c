add_executable(radix_bench radix_bench.cc)
target_link_libraries(radix_bench PRIVATE radix benchmark::benchmark)
enable_warnings(radix_bench)
