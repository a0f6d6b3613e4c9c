#include "corvane/websocket_handler.h"

#include <string>

namespace Corvane {

const std::shared_ptr<WebSocketHandler>& WebSocketHandler::INSTANCE() {
  static const std::shared_ptr<WebSocketHandler> instance = std::make_shared<WebSocketHandler>();
  return instance;
}

void WebSocketHandler::call(HTTP::ServerContext& context) { call_next(context); }

Radix::Result<std::shared_ptr<WebSocket>> WebSocketHandler::lookup_ws_route(
    std::string_view path) const {
  return tree_.find("/ws" + std::string(path));
}

}  // namespace Corvane
