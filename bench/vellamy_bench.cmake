# vellamy's page builds (BM_HomePage) and, with bench/vellamy_run.sh, vellamy against nginx.
add_executable(vellamy_bench ${CMAKE_CURRENT_LIST_DIR}/vellamy_bench.cc)
target_link_libraries(vellamy_bench PRIVATE vellamy_pages benchmark::benchmark)
enable_warnings(vellamy_bench)
