/*
 * Walks the handler chain one link at a time; a null next_ marks its end, where answer_not_found()
 * fills the response.
 */
#include "platform/http/handler.h"

namespace HTTP {

void Handler::call_next(ServerContext& context) {
  if (next_) {
    next_->call(context);
    return;
  }
  answer_not_found(context);
}

void answer_not_found(ServerContext& context) {
  ServerResponse& response = context.response();
  response.set_status(404);
  response.set_content_type("text/plain");
  response.write("Not Found\n");
}

}  // namespace HTTP
