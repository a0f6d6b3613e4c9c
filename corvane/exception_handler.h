// Turns failures in the rest of the chain into error pages: a missing route
// into the 404 page, a status with a registered page into that page, any other
// failure into a logged report and the 500 page. A failure while a page is made
// leaves the chain (the server answers 500).
#pragma once

#include <cstdint>
#include <exception>

#include "platform/http/handler.h"

namespace Corvane {

class CommonExceptionHandler final : public HTTP::Handler {
 public:
  void call(HTTP::ServerContext& context) override;

  // Answers with the page registered for `code`: "text/html" unless a content
  // type is set, the page, and status `code` (replacing one the page set).
  // Returns false and changes nothing when no page is registered for the code.
  static bool call_exception_with_status_code(HTTP::ServerContext& context,
                                              const std::exception& exception, std::int32_t code);
};

}  // namespace Corvane
