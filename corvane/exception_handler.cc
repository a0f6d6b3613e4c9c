/*
 * Runs the rest of the chain inside a try block and answers what it throws with the error page
 * registered for the matching status. Only failures outside the framework's two request exceptions
 * are logged and fall back to render_500() when no page is registered.
 */
#include "corvane/exception_handler.h"

#include "corvane/config.h"
#include "corvane/exceptions.h"
#include "corvane/helpers/error_pages.h"
#include "corvane/log_handler.h"
#include "platform/runtime/main.h"

namespace Corvane {

void CommonExceptionHandler::call(HTTP::ServerContext& context) {
  try {
    // The specific catches must stay ahead of the std::exception one, which would otherwise take
    // their exceptions too.
    call_next(context);
  } catch (const Exceptions::RouteNotFound& not_found) {
    call_exception_with_status_code(context, not_found, 404);
  } catch (const Exceptions::CustomException& custom) {
    call_exception_with_status_code(context, custom, context.response().status());
  } catch (const std::exception& failure) {
    std::string report = exception_report(failure);
    log("Exception: " + report);
    if (!call_exception_with_status_code(context, failure, 500)) {
      render_500(context, report, config().env() != "production");
    }
  }
}

bool CommonExceptionHandler::call_exception_with_status_code(HTTP::ServerContext& context,
                                                             const std::exception& exception,
                                                             std::int32_t code) {
  auto entry = Config::ERROR_HANDLERS().find(code);
  if (entry == Config::ERROR_HANDLERS().end()) return false;
  HTTP::ServerResponse& response = context.response();
  if (!response.headers().contains("Content-Type")) response.set_content_type("text/html");
  // The content type is set before the page runs, so the page can still change it; the status is
  // set afterwards, so `code` wins.
  std::string page = entry->second(context, exception);
  response.set_status(code);
  response.write(page);
  return true;
}

}  // namespace Corvane
