// The base of the handlers a program adds to the chain, and how it adds them:
//
//   class Timing final : public Corvane::Handler {
//    public:
//     void call(HTTP::Server::Context& context) override {
//       Time::Span start = Time::monotonic();
//       call_next(context);
//       report(Time::monotonic() - start);
//     }
//   };
//   Corvane::add_handler(std::make_shared<Timing>());      // after the static files
//   Corvane::add_handler(std::make_shared<Guard>(), 0);    // before everything
//
// The class keeps two path trees of text, created empty on first use; the
// framework neither fills nor reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/handler.h"
#include "radix/tree.h"

namespace Corvane {

class Handler : public HTTP::Handler {
 public:
  [[nodiscard]] static Radix::Tree<std::string>& only_routes_tree();
  [[nodiscard]] static Radix::Tree<std::string>& exclude_routes_tree();

  // Passes the request on; a custom handler overrides it.
  void call(HTTP::ServerContext& context) override { call_next(context); }
};

// Enters `handler` in Config::CUSTOM_HANDLERS(), for the chain assembly: at
// `position` in the chain as it stands then (negative counts from the end, -1
// after the last), or without one right after the handlers placed so far
// (after the static files in the default chain). An index outside the chain
// fails the assembly with IndexError "Index out of bounds".
void add_handler(std::shared_ptr<HTTP::Handler> handler,
                 std::optional<std::int32_t> position = std::nullopt);

}  // namespace Corvane
