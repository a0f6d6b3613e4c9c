/*
 * Stores blocks in a path tree whose keys begin with the method, and answers each request by
 * looking up such a key and running the block found. Registration and lookup both build the key
 * with radix_path(), so they cannot drift apart. A request passes from call() to process_request()
 * and ends in finish_request(), which runs after success and failure alike and either writes the
 * text or hands over to a registered error page. The release constants choose at compile time how
 * HEAD is answered and when upload files are deleted.
 */
#include "corvane/route_handler.h"

#include <optional>

#include "corvane/config.h"
#include "corvane/exceptions.h"
#include "corvane/ext/context.h"
#include "corvane/release.h"

namespace Corvane {

const std::shared_ptr<RouteHandler>& RouteHandler::INSTANCE() {
  static const std::shared_ptr<RouteHandler> instance = std::make_shared<RouteHandler>();
  return instance;
}

void RouteHandler::add_route(std::string_view method, std::string_view path, Route::Handler block) {
  Route route{std::string(method), std::string(path), std::move(block)};
  if (method != "GET") return add_to_http_radix_tree(method, path, std::move(route));
  if constexpr (Release::kHeadRunsGetBlock) {
    // Copies the handler while `route` still has it; the next line moves `route` away.
    Route head{"HEAD", std::string(path), route.handler()};
    add_to_http_radix_tree(method, path, std::move(route));
    add_to_http_radix_tree("HEAD", path, std::move(head));
  } else {
    add_to_http_radix_tree(method, path, std::move(route));
    // This release answers HEAD with empty text and never runs the GET block.
    add_to_http_radix_tree("HEAD", path, Route("HEAD", std::string(path), [](HTTP::ServerContext&) {
                             return std::string();
                           }));
  }
}

void RouteHandler::add_to_http_radix_tree(std::string_view method, std::string_view path,
                                          Route route) {
  tree_.add(radix_path(method, path), std::move(route));
}

// Only the ASCII letters of the method are lowered; the path keeps its case and is appended
// unchanged.
std::string RouteHandler::radix_path(std::string_view method, std::string_view path) {
  std::string key;
  key.reserve(1 + method.size() + path.size());
  key += '/';
  for (char c : method) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  key += path;
  return key;
}

Radix::Result<Route> RouteHandler::lookup_route(std::string_view method,
                                                std::string_view path) const {
  return tree_.find(radix_path(method, path));
}

void RouteHandler::call(HTTP::ServerContext& context) { (void)process_request(context); }

namespace {

// The clean-up step of process_request(): throws CustomException when the
// status has a registered page, else writes `content`. A block that closed the
// response itself has answered already: nothing is checked or written then.
void finish_request(HTTP::ServerContext& context, const std::optional<std::string>& content) {
  // Comes before the check for a closed response, so the files go even when the block has closed
  // it.
  if constexpr (Release::kRouteCleanupRemovesTmpfiles) RouteHandler::remove_tmpfiles(context);
  HTTP::ServerResponse& response = context.response();
  if (response.closed()) return;
  if (Config::ERROR_HANDLERS().contains(response.status())) {
    throw Exceptions::CustomException(context);
  }
  if (content) response.write(*content);
}

}  // namespace

std::string RouteHandler::process_request(HTTP::ServerContext& context) {
  std::optional<std::string> content;
  try {
    const Radix::Result<Route> found = route_lookup(context);
    if (!found.found()) throw Exceptions::RouteNotFound(context);
    content = found.payload().handler()(context);
  } catch (...) {
    // The clean-up's CustomException takes the place of the failure.
    finish_request(context, std::nullopt);
    // Reached only when the clean-up did not throw, so the original failure goes on unchanged.
    throw;
  }
  // Stays outside the try block: a CustomException thrown here would otherwise be caught above and
  // run the clean-up twice.
  finish_request(context, content);
  return std::move(*content);
}

void RouteHandler::remove_tmpfiles(HTTP::ServerContext& context) {
  params(context)->remove_tmpfiles();
}

void get(std::string_view path, Route::Handler block) {
  if constexpr (Release::kGetChecksLeadingSlash) {
    if (!Utils::path_starts_with_slash(path)) {
      throw Exceptions::InvalidPathStartException("get", path);
    }
  }
  RouteHandler::INSTANCE()->add_route("GET", path, std::move(block));
}

}  // namespace Corvane

namespace Corvane::Exceptions {

RouteNotFound::RouteNotFound(HTTP::ServerContext& context)
    : Exception("Requested path: '" + request_additions(context).override_method() + ":" +
                std::string(context.request().path()) + "' was not found.") {}

}  // namespace Corvane::Exceptions
