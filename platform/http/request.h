// One HTTP request as the server received it: the method, the request target
// (the resource) split into its path and query, the header fields and the
// body, which is a stream read from the connection on demand:
//
//   void call(HTTP::Server::Context& context) override {
//     const HTTP::Request& request = context.request();
//     request.method();      // "POST"
//     request.resource();    // "/search?q=tea"
//     request.path();        // "/search"
//     request.query();       // "q=tea"
//     request.headers().get("content-type");
//     std::string form = request.body().read_all();
//   }
//
// The server never holds a body whole: reading `body()` pulls the next bytes off
// the connection (through the chunked coding when the client used it), and what
// a handler leaves unread is skipped before the next request on the connection.
// A request is filled by the server's parser; the constructor below builds one
// by hand for tests and tools.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/io/io.h"

namespace HTTP {

class Request {
 public:
  Request() = default;
  // A request for `method` and `resource` (the target as a client sends it),
  // with a body when `body` is given. Throws ArgumentError when the target cannot
  // be split into a path and a query.
  Request(std::string_view method, std::string_view resource, Headers headers = {},
          std::optional<std::string> body = std::nullopt);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // As sent, in capitals: "GET", "HEAD", "POST", ...
  [[nodiscard]] const std::string& method() const noexcept { return method_; }
  // The request target as sent: path and query ("/a%20b?x=1").
  [[nodiscard]] const std::string& resource() const noexcept { return resource_; }
  // The target's path without the query, not decoded; "/" when the target has none.
  [[nodiscard]] std::string_view path() const noexcept;
  // After the "?" of the target, not decoded; absent without a "?".
  [[nodiscard]] std::optional<std::string_view> query() const noexcept;
  // "HTTP/1.1" or "HTTP/1.0".
  [[nodiscard]] const std::string& version() const noexcept { return version_; }
  [[nodiscard]] const Headers& headers() const noexcept { return headers_; }
  [[nodiscard]] Headers& headers() noexcept { return headers_; }

  // True when the request carries a body: a Content-Length above 0 or the chunked
  // coding.
  [[nodiscard]] bool has_body() const noexcept { return has_body_; }
  // The body as a stream; an empty one when the request has none. Reading may
  // suspend the calling task until the client sends more. Throws
  // HTTP::BodyError when the body is malformed or the client leaves before its end.
  [[nodiscard]] IO& body() const noexcept { return body_ ? *body_ : empty_body_; }

  // True when the client allows the connection to stay open after this exchange.
  [[nodiscard]] bool keep_alive() const noexcept { return keep_alive_; }

 private:
  friend class RequestParser;
  friend class Connection;

  // Splits `resource_` into path and query; false when it is not a request target.
  bool split_target();
  void reset() noexcept;

  std::string method_;
  std::string resource_;
  std::string version_ = "HTTP/1.1";
  Headers headers_;
  // Offsets into resource_: views would dangle when the string moves.
  std::size_t path_at_ = 0;
  std::size_t path_size_ = 0;
  std::optional<std::size_t> query_at_;
  std::size_t query_size_ = 0;
  bool has_body_ = false;
  bool keep_alive_ = true;
  IO* body_ = nullptr;
  std::unique_ptr<IO> owned_body_;
  mutable MemoryIO empty_body_;
};

}  // namespace HTTP
