// One link of the server's handler chain. A handler does its part of the work in
// call() and passes the exchange on with call_next(); the server links the
// handlers it is given in order, and the last one's next answers 404:
//
//   class PoweredBy final : public HTTP::Handler {
//    public:
//     void call(HTTP::Server::Context& context) override {
//       context.response().headers().add("X-Powered-By", "tea");
//       call_next(context);
//     }
//   };
//
// Handlers are shared between all connections and run in every request's task,
// so they keep no per-request state in their members.
#pragma once

#include <memory>

#include "platform/http/context.h"

namespace HTTP {

class Handler {
 public:
  virtual ~Handler() = default;

  // Handles the exchange: answers it, or passes it on with call_next().
  virtual void call(ServerContext& context) = 0;
  // Passes the exchange to the next handler. Without one, answers status 404,
  // content type "text/plain" and the body "Not Found\n".
  void call_next(ServerContext& context);

  [[nodiscard]] const std::shared_ptr<Handler>& next() const noexcept { return next_; }
  void set_next(std::shared_ptr<Handler> next) noexcept { next_ = std::move(next); }

 private:
  std::shared_ptr<Handler> next_;
};

// The answer of a chain without a handler for the exchange: 404, "text/plain",
// "Not Found\n".
void answer_not_found(ServerContext& context);

}  // namespace HTTP
