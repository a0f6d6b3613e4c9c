# The framework's static files under load (bench/framework_static_run.sh).
add_executable(framework_static framework_static.cc)
target_link_libraries(framework_static PRIVATE corvane platform_runtime)
enable_warnings(framework_static)
