// vellamy's three pages: each route block builds its view, then the shared
// layout around it, in two fresh builders per request. A block reads nothing of
// the request but its path, and nothing is cached between requests.
//
//   Corvane::get("/about", Vellamy::about_page);
//   Vellamy::about_page_text("/about");   // the page with "About" active
//
// The fixed texts hold no character that needs HTML escaping, so none is done.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/context.h"

namespace Vellamy {

// The page for a request whose path (without its query) is `path`. The
// navigation item whose path equals `path`, byte for byte, is marked active;
// under any other path none is.
[[nodiscard]] std::string home_page_text(std::string_view path);
[[nodiscard]] std::string about_page_text(std::string_view path);
[[nodiscard]] std::string contact_page_text(std::string_view path);

// The route blocks: the page for the context's request path.
[[nodiscard]] std::string home_page(HTTP::ServerContext& context);
[[nodiscard]] std::string about_page(HTTP::ServerContext& context);
[[nodiscard]] std::string contact_page(HTTP::ServerContext& context);

}  // namespace Vellamy
