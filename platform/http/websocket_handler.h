// The base of a handler that serves WebSocket connections: for a request that
// asks for the upgrade it answers the opening handshake of RFC 6455, takes the
// connection over and hands an HTTP::WebSocket on it to a procedure; every other
// request passes on to the next handler.
//
//   auto chat = std::make_shared<HTTP::WebSocketHandler>(
//       [](HTTP::WebSocket& socket, HTTP::Server::Context&) {
//         socket.on_message([&](std::string_view text) { socket.send(text); });
//       });
//
// The procedure sets the socket's handlers; the receive loop runs after it
// returns, in the connection's task, and the connection closes when the loop
// ends. Other tasks may send on the socket until then: when the loop ends, the
// handler waits for the sends under way, and later ones throw
// HTTP::WebSocket::Error. A task must not send once call() has returned.
#pragma once

#include <functional>

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/websocket/websocket.h"

namespace HTTP {

class WebSocketHandler : public Handler {
 public:
  using Procedure = std::function<void(WebSocket& socket, ServerContext& context)>;

  explicit WebSocketHandler(Procedure procedure) : procedure_(std::move(procedure)) {}

  // For an upgrade request: answers 101 with "Upgrade: websocket", "Connection:
  // Upgrade" and "Sec-Websocket-Accept" (from the request's "Sec-Websocket-Key"),
  // runs the procedure and then the socket's receive loop until the connection
  // ends. A request that is not an HTTP/1.1 GET, or lacks one key of 16 bytes in
  // Base64 or a "Sec-WebSocket-Version", is answered 400; another version than
  // 13 is answered 426 with "Sec-WebSocket-Version: 13" (RFC 6455 section 4.2).
  // Other requests go to the next handler. Suspends the calling task.
  void call(ServerContext& context) override;

  // True when `request` asks for a WebSocket: its "Upgrade" header is "websocket"
  // in any case, and a "Connection" header contains the word "Upgrade".
  [[nodiscard]] static bool websocket_upgrade_request(const Request& request);

 private:
  // Answers an upgrade request that is not a valid opening handshake; true when it did.
  static bool answer_bad_handshake(ServerContext& context);

  Procedure procedure_;
};

}  // namespace HTTP
