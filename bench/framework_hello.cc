// The framework's "Hello, World!" program, for load tests: the current release
// with the default chain, logging off, and one route.
//
//   framework_hello 8080      # listens on 127.0.0.1:8080 until SIGINT
//
// It counts its heap allocations: SIGUSR1 writes "allocations requests" (both
// since start) to standard error, so bench/framework_hello_run.sh can take the
// allocations per request over a measured stretch.
#include <csignal>
#include <cstdio>
#include <string>

#include "bench/allocation_count.h"
#include "corvane/corvane.h"
#include "platform/fiber/fiber.h"
#include "platform/runtime/main.h"

namespace {
unsigned long long requests = 0;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: framework_hello PORT\n");
    return 2;
  }
  return run_program(argc, argv, [](std::span<char*> args) {
    Fiber::on_signal(SIGUSR1, [] {
      std::fprintf(stderr, "%llu %llu\n", static_cast<unsigned long long>(Bench::allocations()),
                   requests);
      std::fflush(stderr);
    });
    Corvane::config().logging = false;
    Corvane::get("/", [](HTTP::ServerContext&) {
      ++requests;
      return "Hello, World!";
    });
    std::vector<std::string> options = {"-b", "127.0.0.1", "-p", args[0]};
    Corvane::run(options);
  });
}
