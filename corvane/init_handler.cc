/*
 * Fills in default headers before the rest of the chain runs, so a later handler can still replace
 * them.
 */
#include "corvane/init_handler.h"

namespace Corvane {

const std::shared_ptr<InitHandler>& InitHandler::INSTANCE() {
  static const std::shared_ptr<InitHandler> instance = std::make_shared<InitHandler>();
  return instance;
}

void InitHandler::call(HTTP::ServerContext& context) {
  HTTP::ServerResponse& response = context.response();
  response.headers().add("X-Powered-By", "Corvane");
  if (!response.headers().contains("Content-Type")) response.set_content_type("text/html");
  // Comes last: headers changed after body bytes have gone out would be too late.
  call_next(context);
}

}  // namespace Corvane
