/*
 * Builds the handler chain that requests pass through, in the order init, log, error, static
 * files, custom, filters, WebSocket, routes. The setup steps share handler_position, a cursor into
 * HANDLERS() that moves on with each insertion, while the last two handlers are pushed to the end
 * and so stay behind custom handlers placed with -1. Whether the custom, filter and WebSocket
 * steps run is fixed by the release at compile time.
 */
#include "corvane/setup.h"

#include <iterator>
#include <utility>

#include "corvane/exception_handler.h"
#include "corvane/filter_handler.h"
#include "corvane/init_handler.h"
#include "corvane/log_handler.h"
#include "corvane/release.h"
#include "corvane/route_handler.h"
#include "corvane/static_file_handler.h"
#include "corvane/websocket_handler.h"
#include "platform/exception.h"

namespace Corvane {

void insert_handler(Config::Handlers& handlers, std::int32_t index,
                    std::shared_ptr<HTTP::Handler> handler) {
  auto length = static_cast<std::int64_t>(handlers.size());
  // With three handlers, -1 becomes 3 (append), -4 becomes 0 (front) and -5 becomes -1, which
  // throws.
  std::int64_t at = index < 0 ? index + length + 1 : index;
  if (at < 0 || at > length) throw IndexError();
  handlers.insert(handlers.begin() + at, std::move(handler));
}

void Config::setup() {
  if (defaults_added && router_added) return;
  setup_init_handler();
  setup_log_handler();
  setup_error_handler();
  setup_static_file_handler();
  if constexpr (Release::kChainWithExtensions) {
    setup_custom_handlers();
    setup_filter_handlers();
  }
  defaults_added = true;
  router_added = true;
  if constexpr (Release::kChainWithExtensions) HANDLERS().push_back(WebSocketHandler::INSTANCE());
  HANDLERS().push_back(RouteHandler::INSTANCE());
}

void Config::insert_next(std::shared_ptr<HTTP::Handler> handler) {
  insert_handler(HANDLERS(), handler_position, std::move(handler));
  ++handler_position;
}

void Config::setup_init_handler() { insert_next(InitHandler::INSTANCE()); }

void Config::setup_log_handler() {
  if (!logger_) {
    if (logging) {
      logger_ = std::make_shared<CommonLogHandler>();
    } else {
      logger_ = std::make_shared<NullLogHandler>();
    }
  }
  insert_next(logger_);
}

void Config::setup_error_handler() {
  if (!rescue_errors) return;
  if (!exception_handler) exception_handler = std::make_shared<CommonExceptionHandler>();
  insert_next(exception_handler);
}

void Config::setup_static_file_handler() {
  if (std::holds_alternative<bool>(static_options)) return;
  insert_next(std::make_shared<StaticFileHandler>(public_folder));
}

void Config::setup_custom_handlers() {
  for (const auto& [position, handler] : CUSTOM_HANDLERS()) {
    insert_handler(HANDLERS(), position.value_or(handler_position), handler);
    // The cursor advances even for an explicit position: a handler put at 0 shifts the earlier
    // ones by one.
    ++handler_position;
  }
}

// Filters go in at the position in list order, the position advancing past
// each, so several run in the order they were registered.
void Config::setup_filter_handlers() {
  for (const auto& handler : FILTER_HANDLERS()) insert_next(handler);
}

}  // namespace Corvane
