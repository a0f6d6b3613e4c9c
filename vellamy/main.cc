// vellamy: a home, an about and a contact page in one layout, served by the
// framework with every default (port 3000, "./public", the request log).
#include "platform/runtime/main.h"

#include <span>

#include "corvane/corvane.h"
#include "vellamy/src/pages.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*> args) {
    Corvane::create_constants();
    Corvane::get("/", Vellamy::home_page);
    Corvane::get("/about", Vellamy::about_page);
    Corvane::get("/contact", Vellamy::contact_page);
    Corvane::run(args);
  });
}
