// One WebSocket route: the procedure that gets the platform's WebSocket of an
// upgraded connection together with the request context. Calling it runs the
// platform's handshake, the procedure and the receive loop unchanged:
//
//   auto chat = std::make_shared<Corvane::WebSocket>(
//       [](HTTP::WebSocket& socket, HTTP::Server::Context&) {
//         socket.on_message([&socket](std::string_view text) { socket.send(text); });
//       });
//
// Routes are stored by Corvane::WebSocketHandler, which calls a route only for
// an upgrade request of its path.
#pragma once

#include "platform/http/websocket_handler.h"

namespace Corvane {

class WebSocket final : public HTTP::WebSocketHandler {
 public:
  using HTTP::WebSocketHandler::WebSocketHandler;
};

}  // namespace Corvane
