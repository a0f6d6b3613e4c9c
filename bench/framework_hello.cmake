# The framework's "Hello, World!" program, for wrk (bench/framework_hello_run.sh).
add_executable(framework_hello framework_hello.cc)
target_link_libraries(framework_hello PRIVATE corvane bench_allocation_count)
enable_warnings(framework_hello)
