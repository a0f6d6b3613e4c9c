# A "Hello, World!" server of the HTTP layer, for wrk (bench/http_hello_run.sh).
add_executable(http_hello http_hello.cc)
target_link_libraries(http_hello PRIVATE platform_http platform_fiber)
enable_warnings(http_hello)
