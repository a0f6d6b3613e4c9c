// The first handler of the chain: marks every response "X-Powered-By: Corvane"
// and gives it the content type "text/html" unless one is set.
#pragma once

#include <memory>

#include "platform/http/handler.h"

namespace Corvane {

class InitHandler final : public HTTP::Handler {
 public:
  // The single init handler, created on first use.
  [[nodiscard]] static const std::shared_ptr<InitHandler>& INSTANCE();

  void call(HTTP::ServerContext& context) override;
};

}  // namespace Corvane
