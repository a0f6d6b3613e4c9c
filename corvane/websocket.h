// One WebSocket route.
#pragma once

#include "platform/http/websocket_handler.h"

namespace Corvane {

class WebSocket final : public HTTP::WebSocketHandler {
 public:
  using HTTP::WebSocketHandler::WebSocketHandler;
};

}  // namespace Corvane
