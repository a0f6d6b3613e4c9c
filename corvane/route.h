// One registered route: the block that produces the response text, the method
// in upper case and the path pattern as registered. A value, copied freely:
//
//   Corvane::Route about("GET", "/about", [](HTTP::Server::Context&) { return "x"; });
//   about.handler()(context);   // "x"
//
// A block without a result is adapted (to_route_handler()) to one that returns
// the empty text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/http/context.h"

namespace Corvane {

class Route {
 public:
  using Handler = std::function<std::string(HTTP::ServerContext&)>;
  using VoidBlock = std::function<void(HTTP::ServerContext&)>;

  Route(std::string method, std::string path, Handler handler)
      : handler_(std::move(handler)), method_(std::move(method)), path_(std::move(path)) {}

  [[nodiscard]] const Handler& handler() const noexcept { return handler_; }
  [[nodiscard]] const std::string& method() const noexcept { return method_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

  // The handler of a block without a result: it answers the empty text.
  static Handler adapt(VoidBlock block) {
    return [block = std::move(block)](HTTP::ServerContext& context) {
      block(context);
      return std::string();
    };
  }

 private:
  Handler handler_;
  std::string method_;
  std::string path_;
};

// The route handler of a block that returns text (kept as it is) or nothing
// (answers the empty text).
template <typename Block>
[[nodiscard]] Route::Handler to_route_handler(Block block) {
  if constexpr (std::is_void_v<std::invoke_result_t<Block&, HTTP::ServerContext&>>) {
    return Route::adapt(Route::VoidBlock(std::move(block)));
  } else {
    return Route::Handler(std::move(block));
  }
}

}  // namespace Corvane

namespace Corvane::Utils {
// True when `path` starts with "/".
[[nodiscard]] inline bool path_starts_with_slash(std::string_view path) noexcept {
  return !path.empty() && path.front() == '/';
}
}  // namespace Corvane::Utils
