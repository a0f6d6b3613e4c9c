// Serves WebSocket upgrade requests for registered WebSocket paths.
#pragma once

#include <memory>
#include <string_view>

#include "corvane/websocket.h"
#include "platform/http/handler.h"
#include "radix/tree.h"

namespace Corvane {

class WebSocketHandler final : public HTTP::Handler {
 public:
  [[nodiscard]] static const std::shared_ptr<WebSocketHandler>& INSTANCE();

  void call(HTTP::ServerContext& context) override;
  [[nodiscard]] Radix::Result<std::shared_ptr<WebSocket>> lookup_ws_route(
      std::string_view path) const;

 private:
  Radix::Tree<std::shared_ptr<WebSocket>> tree_;
};

}  // namespace Corvane
