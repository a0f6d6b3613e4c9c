/*
 * Answers the WebSocket opening handshake and then runs the socket within the same call until its
 * loop ends, while a request that does not ask for the upgrade goes on unchanged.
 */
#include "platform/http/websocket_handler.h"

#include <string>

namespace HTTP {

bool WebSocketHandler::websocket_upgrade_request(const Request& request) {
  std::optional<std::string_view> upgrade = request.headers().get("Upgrade");
  if (!upgrade || !equal_ignoring_case(*upgrade, "websocket")) return false;
  return request.headers().contains_word("Connection", "Upgrade");
}

void WebSocketHandler::call(ServerContext& context) {
  if (!websocket_upgrade_request(context.request())) {
    call_next(context);
    return;
  }
  // Comes before any change to the response, so a missing key throws while it is still untouched.
  std::string accept =
      WebSocket::accept_key(context.request().headers().fetch("Sec-Websocket-Key"));
  ServerResponse& response = context.response();
  response.set_status(101);
  response.headers().set("Upgrade", "websocket");
  response.headers().set("Connection", "Upgrade");
  response.headers().set("Sec-Websocket-Accept", accept);
  IO& stream = response.upgrade();
  WebSocket socket(stream);
  procedure_(socket, context);
  socket.run();
  stream.close();
}

}  // namespace HTTP
