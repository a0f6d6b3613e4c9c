// Serves WebSocket upgrade requests for the WebSocket routes a program adds;
// every other request goes on to the next handler (the route handler):
//
//   Corvane::WebSocketHandler::INSTANCE()->add_route(
//       "/rooms/:id", [](HTTP::WebSocket& socket, HTTP::Server::Context& context) {
//         socket.on_message([&socket](std::string_view text) { socket.send(text); });
//       });
//
// A route for the path P is stored under "/ws" + P in one path tree, so the
// method plays no part and named and glob segments work as for routes. Routes
// are added before the server listens; requests only look them up.
//
// The older release's handler is instead bound to one path and one procedure,
// given at construction, and stands in no default chain.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "corvane/websocket.h"
#include "platform/http/handler.h"
#include "radix/tree.h"

namespace Corvane {

class WebSocketHandler final : public HTTP::Handler {
 public:
  // The one handler of the current release's chain, created on first use.
  [[nodiscard]] static const std::shared_ptr<WebSocketHandler>& INSTANCE();

  // A handler with no routes.
  WebSocketHandler() = default;
  // The older release's handler for the one path `path`.
  WebSocketHandler(std::string path, WebSocket::Procedure procedure);

  // For an upgrade request of a path with a WebSocket route: sets the request's
  // URL parameters when it has none, runs the route (the handshake, its
  // procedure and the receive loop) and does not pass the request on. Throws
  // KeyError before anything is sent when the request has no
  // "Sec-Websocket-Key"; failures of the procedure pass out unchanged.
  // Suspends the calling task for as long as the connection lasts.
  void call(HTTP::ServerContext& context) override;

  // The route stored under "/ws" + `path`.
  [[nodiscard]] Radix::Result<std::shared_ptr<WebSocket>> lookup_ws_route(
      std::string_view path) const;

  // True when the request asks for a WebSocket: its "Upgrade" is "websocket" in
  // any case and a "Connection" header holds the word "Upgrade".
  [[nodiscard]] static bool websocket_upgrade_request(const HTTP::ServerContext& context);

  // Adds the WebSocket route for `path`. Throws the tree's DuplicateError and
  // SharedKeyError; the routes are then as before.
  void add_route(std::string_view path, WebSocket::Procedure procedure);

 private:
  Radix::Tree<std::shared_ptr<WebSocket>> tree_;
  // The older release's one path and route.
  std::string path_;
  std::shared_ptr<WebSocket> bound_;
};

}  // namespace Corvane
