# The framework's "Hello, World!" program, for wrk (bench/framework_hello_run.sh).
add_executable(framework_hello framework_hello.cc)
target_link_libraries(framework_hello PRIVATE corvane)
enable_warnings(framework_hello)
# Its counting operator new hands out malloc()'s memory; GCC cannot see that
# the matching operator delete frees it the same way.
target_compile_options(framework_hello PRIVATE -Wno-mismatched-new-delete)
