// brindlow: one greeting route on the framework's older release, with the
// request log off, so that nothing reaches standard output but the help of -h.
#include "platform/runtime/main.h"

#include <span>
#include <string>

#include "corvane/corvane.h"

namespace {

// The only route block: the greeting, whatever the request.
std::string hello_page(HTTP::ServerContext&) { return "Hello, World!"; }

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*> args) {
    // The older release's single objects, in its documented order.
    Corvane::create_constants();
    // The logger is chosen when run() assembles the chain, so this must come first.
    Corvane::config().logging = false;
    Corvane::get("/", hello_page);
    Corvane::run(args);
  });
}
