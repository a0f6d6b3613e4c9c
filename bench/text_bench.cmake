add_executable(text_bench ${CMAKE_CURRENT_LIST_DIR}/text_bench.cc)
target_link_libraries(text_bench PRIVATE platform_text benchmark::benchmark)
enable_warnings(text_bench)
