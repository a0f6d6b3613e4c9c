/*
 * Each request either runs a WebSocket route or goes on to the next handler. A release constant
 * picks the form at compile time: one compares the path with the bound one, the other searches the
 * tree that add_route fills.
 */
#include "corvane/websocket_handler.h"

#include <utility>

#include "corvane/ext/context.h"
#include "corvane/release.h"

namespace Corvane {
namespace {

constexpr std::string_view KEY_PREFIX = "/ws";

}  // namespace

const std::shared_ptr<WebSocketHandler>& WebSocketHandler::INSTANCE() {
  static const std::shared_ptr<WebSocketHandler> instance = std::make_shared<WebSocketHandler>();
  return instance;
}

WebSocketHandler::WebSocketHandler(std::string path, WebSocket::Procedure procedure)
    : path_(std::move(path)), bound_(std::make_shared<WebSocket>(std::move(procedure))) {}

void WebSocketHandler::call(HTTP::ServerContext& context) {
  if constexpr (Release::kWebSocketHandlerBoundToOnePath) {
    // A default-constructed handler has no bound route, so the null test comes first and such a
    // handler passes everything on.
    if (!bound_ || context.request().path() != path_ || !websocket_upgrade_request(context)) {
      return call_next(context);
    }
    return bound_->call(context);
  }
  // The route test comes first: the headers are read only for a WebSocket path.
  const Radix::Result<std::shared_ptr<WebSocket>> found = ws_route_lookup(context);
  if (!found.found() || !websocket_upgrade_request(context)) return call_next(context);
  RequestAdditions& additions = request_additions(context);
  // Set before the route runs, because its procedure may read them; parameters already present are
  // kept.
  if (!additions.url_params()) additions.set_url_params(found.params());
  found.payload()->call(context);
}

Radix::Result<std::shared_ptr<WebSocket>> WebSocketHandler::lookup_ws_route(
    std::string_view path) const {
  // Must build the same key as add_route: "/chat" is stored and sought as "/ws/chat".
  std::string key(KEY_PREFIX);
  key.append(path);
  return tree_.find(key);
}

bool WebSocketHandler::websocket_upgrade_request(const HTTP::ServerContext& context) {
  return HTTP::WebSocketHandler::websocket_upgrade_request(context.request());
}

void WebSocketHandler::add_route(std::string_view path, WebSocket::Procedure procedure) {
  std::string key(KEY_PREFIX);
  key.append(path);
  tree_.add(key, std::make_shared<WebSocket>(std::move(procedure)));
}

}  // namespace Corvane
