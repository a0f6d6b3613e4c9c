add_executable(builder_bench ${CMAKE_CURRENT_LIST_DIR}/builder_bench.cc)
target_link_libraries(builder_bench PRIVATE pennarow_lib benchmark::benchmark)
enable_warnings(builder_bench)
