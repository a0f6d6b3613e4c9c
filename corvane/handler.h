// The base of the handlers a program adds to the chain.
#pragma once

#include <string>

#include "platform/http/handler.h"
#include "radix/tree.h"

namespace Corvane {

class Handler : public HTTP::Handler {
 public:
  [[nodiscard]] static Radix::Tree<std::string>& only_routes_tree();
  [[nodiscard]] static Radix::Tree<std::string>& exclude_routes_tree();

  void call(HTTP::ServerContext& context) override { call_next(context); }
};

}  // namespace Corvane
