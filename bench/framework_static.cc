// The framework serving its public folder, for load tests: the default chain
// with the request log off, on 127.0.0.1.
//
//   framework_static 8080 /srv/public     # until SIGINT
//
// bench/framework_static_run.sh measures it with wrk against nginx.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "corvane/corvane.h"
#include "platform/runtime/main.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: framework_static PORT PUBLIC_FOLDER\n");
    return 2;
  }
  return run_program(argc, argv, [](std::span<char*> args) {
    Corvane::Config& config = Corvane::config();
    config.logging = false;
    config.public_folder = args[1];
    const std::vector<std::string> options = {"-b", "127.0.0.1", "-p", args[0]};
    Corvane::run(std::span<const std::string>(options));
  });
}
