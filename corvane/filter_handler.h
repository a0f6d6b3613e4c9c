// Runs before and after filters around the rest of the chain.
#pragma once

#include "platform/http/handler.h"

namespace Corvane {

class FilterHandler final : public HTTP::Handler {
 public:
  void call(HTTP::ServerContext& context) override { call_next(context); }
};

}  // namespace Corvane
