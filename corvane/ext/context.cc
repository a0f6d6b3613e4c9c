/*
 * Finds routes by asking the shared handlers anew on each call, so route_defined() followed by
 * route() searches twice, while params() keeps the URL parameters in the exchange's state.
 */
#include "corvane/ext/context.h"

#include "corvane/param_parser.h"
#include "corvane/route_handler.h"
#include "corvane/websocket_handler.h"

namespace Corvane {

Radix::Result<Route> route_lookup(HTTP::ServerContext& context) {
  // The first lookup of a POST reads its form for "_method" and can throw from there.
  return RouteHandler::INSTANCE()->lookup_route(request_additions(context).override_method(),
                                                context.request().path());
}

bool route_defined(HTTP::ServerContext& context) { return route_lookup(context).found(); }

Route route(HTTP::ServerContext& context) { return route_lookup(context).payload(); }

std::shared_ptr<ParamParser> params(HTTP::ServerContext& context) {
  RequestAdditions& request = request_additions(context);
  // An empty set counts as set, so a route without named segments is not looked up again here.
  if (!request.url_params()) request.set_url_params(route_lookup(context).params());
  return request.param_parser();
}

Radix::Result<std::shared_ptr<WebSocket>> ws_route_lookup(HTTP::ServerContext& context) {
  return WebSocketHandler::INSTANCE()->lookup_ws_route(context.request().path());
}

bool ws_route_defined(HTTP::ServerContext& context) { return ws_route_lookup(context).found(); }

std::shared_ptr<WebSocket> websocket(HTTP::ServerContext& context) {
  return ws_route_lookup(context).payload();
}

}  // namespace Corvane
