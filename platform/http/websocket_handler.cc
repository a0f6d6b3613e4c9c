#include "platform/http/websocket_handler.h"

#include <string>

#include "platform/http/reason_phrase.h"

namespace HTTP {
namespace {

// RFC 6455 section 4.1: the key is 16 random bytes in Base64, 24 characters.
bool valid_key(std::string_view key) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return key.size() == 24 && key.substr(22) == "==" &&
         key.substr(0, 22).find_first_not_of(alphabet) == std::string_view::npos;
}

// A plain answer: the status's reason phrase and a line end.
void refuse(ServerResponse& response, int status) {
  response.set_status(status);
  response.set_content_type("text/plain");
  response.write(reason_phrase(status));
  response.write("\n");
}

}  // namespace

bool WebSocketHandler::websocket_upgrade_request(const Request& request) {
  std::optional<std::string_view> upgrade = request.headers().get("Upgrade");
  if (!upgrade || !equal_ignoring_case(*upgrade, "websocket")) return false;
  return request.headers().contains_word("Connection", "Upgrade");
}

bool WebSocketHandler::answer_bad_handshake(ServerContext& context) {
  const Request& request = context.request();
  ServerResponse& response = context.response();
  // RFC 6455 section 4.2.1: an HTTP/1.1 GET, with one key of the right form.
  std::optional<std::string_view> key = request.headers().get("Sec-WebSocket-Key");
  std::optional<std::string_view> version = request.headers().get("Sec-WebSocket-Version");
  if (request.method() != "GET" || request.version() != "HTTP/1.1" || !key || !valid_key(*key) ||
      request.headers().count("Sec-WebSocket-Key") != 1 || !version) {
    refuse(response, 400);
    return true;
  }
  // Section 4.4: another version is answered with the one this side speaks.
  if (*version != "13") {
    response.headers().set("Sec-WebSocket-Version", "13");
    refuse(response, 426);
    return true;
  }
  return false;
}

void WebSocketHandler::call(ServerContext& context) {
  if (!websocket_upgrade_request(context.request())) {
    call_next(context);
    return;
  }
  if (answer_bad_handshake(context)) return;
  std::string accept =
      WebSocket::accept_key(context.request().headers().fetch("Sec-Websocket-Key"));
  ServerResponse& response = context.response();
  response.set_status(101);
  response.headers().set("Upgrade", "websocket");
  response.headers().set("Connection", "Upgrade");
  response.headers().set("Sec-Websocket-Accept", accept);
  IO& stream = response.upgrade();
  WebSocket socket(stream);
  // Tasks that the procedure started may be sending when the loop ends; they
  // must be done before the socket and the connection go.
  try {
    procedure_(socket, context);
    socket.run();
  } catch (...) {
    socket.end_sending();
    throw;
  }
  socket.end_sending();
  stream.close();
}

}  // namespace HTTP
