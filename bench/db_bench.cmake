add_executable(db_bench ${CMAKE_CURRENT_LIST_DIR}/db_bench.cc)
target_link_libraries(db_bench PRIVATE sqlite3_driver db SQLite::SQLite3 benchmark::benchmark bench_allocation_count)
enable_warnings(db_bench)
