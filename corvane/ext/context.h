// What the framework keeps for one exchange, in the platform's per-exchange
// slot (HTTP::Server::Context::state<T>()), and the operations it adds to the
// request context:
//
//   if (Corvane::route_defined(context)) Corvane::route(context).handler()(context);
//   Corvane::params(context)->url();      // the matched route's named segments
//
// The state is made on first use and dropped when the exchange ends; dropping
// it removes the temporary files of the request's uploads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "corvane/ext/request.h"
#include "corvane/route.h"
#include "platform/collections/ordered_map.h"
#include "platform/http/context.h"
#include "radix/result.h"

namespace Corvane {

class ParamParser;
class WebSocket;

class ExchangeState final : public HTTP::ServerContext::State {
 public:
  // One value of the per-request store.
  using StoreValue =
      std::variant<std::monostate, std::string, std::int32_t, std::int64_t, double, bool>;

  explicit ExchangeState(HTTP::ServerContext& context) : request_(context.request()) {}

  [[nodiscard]] RequestAdditions& request() noexcept { return request_; }
  // The per-request store, empty at first; nothing in the framework reads it.
  [[nodiscard]] OrderedMap<std::string, StoreValue>& store() noexcept { return store_; }

 private:
  RequestAdditions request_;
  OrderedMap<std::string, StoreValue> store_;
};

// The exchange's state, made on first use.
[[nodiscard]] inline ExchangeState& exchange(HTTP::ServerContext& context) {
  return context.state<ExchangeState>();
}
// The framework's additions to the request.
[[nodiscard]] inline RequestAdditions& request_additions(HTTP::ServerContext& context) {
  return exchange(context).request();
}

// The route for the request's routing method and path: a fresh lookup each time.
[[nodiscard]] Radix::Result<Route> route_lookup(HTTP::ServerContext& context);
// True when route_lookup() finds a route.
[[nodiscard]] bool route_defined(HTTP::ServerContext& context);
// The route found; throws NilAssertionError when there is none.
[[nodiscard]] Route route(HTTP::ServerContext& context);
// The request's parameters, made on first call: the URL parameters are set from
// a route lookup when the request has none yet. Later calls give the same parser.
[[nodiscard]] std::shared_ptr<ParamParser> params(HTTP::ServerContext& context);

// The WebSocket route for the request's path (the method plays no part).
[[nodiscard]] Radix::Result<std::shared_ptr<WebSocket>> ws_route_lookup(
    HTTP::ServerContext& context);
[[nodiscard]] bool ws_route_defined(HTTP::ServerContext& context);
// Throws NilAssertionError when there is none.
[[nodiscard]] std::shared_ptr<WebSocket> websocket(HTTP::ServerContext& context);

}  // namespace Corvane
