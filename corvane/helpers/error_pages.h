// The built-in error pages and error(), which registers a page for a status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/config.h"
#include "platform/http/context.h"

namespace Corvane {

// Registers `page` as the error page of `code`, replacing an earlier one.
// Returns the stored procedure.
const Config::ErrorHandler& error(std::int32_t code, Config::ErrorHandler page);

// Registers render_404() as the 404 page unless a page for 404 is registered.
void register_404_page();

// The built-in not-found page; always the same text.
[[nodiscard]] const std::string& render_404();
// Writes the built-in server-error page and sets status 500: the escaped
// `report` in a "<pre>" when `verbose`, a short apology otherwise. Keeps the
// response's content type.
HTTP::ServerContext& render_500(HTTP::ServerContext& context, std::string_view report,
                                bool verbose);

}  // namespace Corvane
