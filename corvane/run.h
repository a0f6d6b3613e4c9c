// Starts the framework: the last statement of a web program.
//
//   Corvane::get("/", [](HTTP::Server::Context&) { return "Hello, World!"; });
//   return run_program(argc, argv, [](std::span<char*> args) {
//     Corvane::get("/", [](HTTP::Server::Context&) { return "Hello, World!"; });
//     Corvane::run(args);      // listens until SIGINT
//   });
#pragma once

#include <span>
#include <string>
#include <vector>

namespace Corvane {

// Applies CORVANE_ENV and the program's arguments, assembles the chain, adds the
// 404 page, (outside "test") traps SIGINT and adds the image route, creates the
// server, writes the ready line and (outside "test") listens. Suspends the
// calling task until the server is closed; in "test" returns after the ready
// line. A failure to bind comes after the ready line. `args` are the
// program's arguments without its name, as run_program() hands them over.
void run(std::span<char*> args);
void run(std::span<const std::string> args);

// Creates the framework's process-wide objects in their documented order: the
// configuration, the handler list, (current release) the custom-handler and
// filter lists, the error-page map, the two class-level trees of Handler, the
// init handler, the route handler and (current release) the WebSocket handler.
// A program calls it first; each is otherwise created on its first use.
void create_constants();

// Closes the running server; returns false. Throws Exception "Corvane is already
// stopped." when not running, and "Corvane.config.server is not set. Please use
// Corvane.run to set the server." when running without a server.
bool stop();

}  // namespace Corvane
