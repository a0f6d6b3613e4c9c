// vellamy: a home, an about and a contact page in one layout, served by the
// framework with every default (port 3000, "./public", the request log).
#include "platform/runtime/main.h"

#include <span>

#include "corvane/corvane.h"
#include "corvane/handler.h"
#include "corvane/init_handler.h"
#include "corvane/websocket_handler.h"
#include "vellamy/src/pages.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, [](std::span<char*> args) {
    // The framework's single objects, in the order in which the framework is
    // documented to create them for a program of the current release.
    (void)Corvane::Config::INSTANCE();
    (void)Corvane::Config::HANDLERS();
    (void)Corvane::Config::CUSTOM_HANDLERS();
    (void)Corvane::Config::FILTER_HANDLERS();
    (void)Corvane::Config::ERROR_HANDLERS();
    (void)Corvane::Handler::only_routes_tree();
    (void)Corvane::Handler::exclude_routes_tree();
    (void)Corvane::InitHandler::INSTANCE();
    (void)Corvane::RouteHandler::INSTANCE();
    (void)Corvane::WebSocketHandler::INSTANCE();

    Corvane::get("/", Vellamy::home_page);
    Corvane::get("/about", Vellamy::about_page);
    Corvane::get("/contact", Vellamy::contact_page);
    Corvane::run(args);
  });
}
