/*
 * Queues custom handlers in call order, with their positions unchecked, for the chain assembly,
 * and keeps one process-wide instance of each path tree as a function-local static.
 */
#include "corvane/handler.h"

#include <utility>

#include "corvane/config.h"

namespace Corvane {

Radix::Tree<std::string>& Handler::only_routes_tree() {
  static Radix::Tree<std::string> tree;
  return tree;
}

Radix::Tree<std::string>& Handler::exclude_routes_tree() {
  static Radix::Tree<std::string> tree;
  return tree;
}

void add_handler(std::shared_ptr<HTTP::Handler> handler, std::optional<std::int32_t> position) {
  Config::CUSTOM_HANDLERS().emplace_back(position, std::move(handler));
}

}  // namespace Corvane
