/*
 * Keeps the configuration and the handler registries as function-local statics, so each is built
 * on its first call and later calls return the same object by reference.
 */
#include "corvane/config.h"

#include "corvane/log_handler.h"
#include "platform/exception.h"

namespace Corvane {

Config::Config() = default;

OrderedMap<std::string, bool> Config::default_static_options() {
  OrderedMap<std::string, bool> options;
  options.insert_or_assign("dir_listing", false);
  options.insert_or_assign("gzip", true);
  return options;
}

Config& Config::INSTANCE() {
  static Config instance;
  return instance;
}

Config::Handlers& Config::HANDLERS() {
  static Handlers handlers;
  return handlers;
}

Config::CustomHandlers& Config::CUSTOM_HANDLERS() {
  static CustomHandlers handlers;
  return handlers;
}

Config::Handlers& Config::FILTER_HANDLERS() {
  static Handlers handlers;
  return handlers;
}

Config::ErrorHandlers& Config::ERROR_HANDLERS() {
  static ErrorHandlers handlers;
  return handlers;
}

BaseLogHandler& Config::logger() const {
  if (!logger_) throw NilAssertionError();
  return *logger_;
}

const Config::ErrorHandler& Config::add_error_handler(std::int32_t code, ErrorHandler handler) {
  // insert_or_assign() yields an iterator and an inserted flag; the reference returned is to the
  // stored entry, not to the local parameter, which has been moved from.
  return ERROR_HANDLERS().insert_or_assign(code, std::move(handler)).first->second;
}

}  // namespace Corvane
