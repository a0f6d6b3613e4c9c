// The router, the last handler of the chain. Routes live in one path tree under
// "/" + lower-case method + path; registering GET also registers HEAD:
//
//   Corvane::RouteHandler::INSTANCE()->add_route("GET", "/users/:id", show_user);
//   // "/get/users/:id" and "/head/users/:id"
//
// For each request it finds the route by the routing method (the "_method"
// override of a POST form) and the path, runs the block and writes its text,
// or throws Exceptions::RouteNotFound. Routes are added before the server
// listens and only read afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "corvane/route.h"
#include "platform/http/handler.h"
#include "radix/tree.h"

namespace Corvane {

class RouteHandler final : public HTTP::Handler {
 public:
  // The single route handler, created on first use.
  [[nodiscard]] static const std::shared_ptr<RouteHandler>& INSTANCE();

  // Adds the route, and for "GET" the HEAD route of the same path after it.
  // Throws the tree's DuplicateError or SharedKeyError; when the GET route
  // fails no HEAD route is added.
  void add_route(std::string_view method, std::string_view path, Route::Handler block);
  template <typename Block>
  void add_route(std::string_view method, std::string_view path, Block block) {
    add_route(method, path, to_route_handler(std::move(block)));
  }
  void add_to_http_radix_tree(std::string_view method, std::string_view path, Route route);
  // "/" + lower-case method + path.
  [[nodiscard]] static std::string radix_path(std::string_view method, std::string_view path);
  [[nodiscard]] Radix::Result<Route> lookup_route(std::string_view method,
                                                  std::string_view path) const;

  // Runs process_request(); never passes the context on.
  void call(HTTP::ServerContext& context) override;
  // Finds and runs the route. Its clean-up step, which runs also after a
  // failure, throws Exceptions::CustomException in place of anything else when
  // the response's status has a registered error page, else writes the text.
  std::string process_request(HTTP::ServerContext& context);
  // Deletes the temporary files of the request's uploads that the parser holds.
  static void remove_tmpfiles(HTTP::ServerContext& context);

 private:
  Radix::Tree<Route> tree_;
};

// Registers a GET route and its HEAD route. Throws
// Exceptions::InvalidPathStartException when `path` does not start with "/"
// (nothing is added), and the tree's errors as add_route() does.
void get(std::string_view path, Route::Handler block);
template <typename Block>
void get(std::string_view path, Block block) {
  get(path, to_route_handler(std::move(block)));
}

}  // namespace Corvane
