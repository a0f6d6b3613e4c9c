// A web program for the framework's start-up tests, run as a child process.
// Its settings come from the environment, so one binary serves every case:
//   TEST_APP_LOGGING=0            logging off
//   TEST_APP_QUIET_SHUTDOWN=1     no shutdown message
//   TEST_APP_EXTRA_OPTION=1       the program declares "--greeting TEXT"
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/corvane.h"
#include "platform/runtime/main.h"

namespace {

bool env_is(const char* name, std::string_view value) {
  const char* set = std::getenv(name);
  return set && value == set;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*> args) {
    Corvane::create_constants();
    Corvane::Config& config = Corvane::config();
    if (env_is("TEST_APP_LOGGING", "0")) config.logging = false;
    if (env_is("TEST_APP_QUIET_SHUTDOWN", "1")) config.shutdown_message = false;
    static std::string greeting = "Hello, World!";
    if (env_is("TEST_APP_EXTRA_OPTION", "1")) {
      config.extra_options_hook = [](OptionParser& parser) {
        parser.on("--greeting TEXT", "What / answers",
                  [](std::string_view text) { greeting = text; });
      };
    }
    Corvane::get("/", [](HTTP::ServerContext&) { return greeting; });
    Corvane::get("/fail", [](HTTP::ServerContext&) -> std::string {
      throw ArgumentError("failing on purpose");
    });
    Corvane::run(args);
  });
}
