/*
 * Splits a request target into path and query and keeps them as offsets into resource_, from which
 * path() and query() cut views on demand. The constructor runs the split on a target given by
 * hand, while reset() returns the fields to their defaults so that one object can serve several
 * requests.
 */
#include "platform/http/request.h"

#include <http_parser.h>

#include "platform/exception.h"

namespace HTTP {

Request::Request(std::string_view method, std::string_view resource, Headers headers,
                 std::optional<std::string> body)
    : method_(method), resource_(resource), headers_(std::move(headers)) {
  if (!split_target()) throw ArgumentError("Invalid request target: " + resource_);
  if (body) {
    has_body_ = true;
    owned_body_ = std::make_unique<MemoryIO>(std::move(*body));
    body_ = owned_body_.get();
  }
}

bool Request::split_target() {
  http_parser_url url;
  http_parser_url_init(&url);
  // CONNECT names a host and port, as in "a:443", which the library parses by other rules; method_
  // must therefore be set before this call.
  bool connect = method_ == "CONNECT";
  if (http_parser_parse_url(resource_.data(), resource_.size(), connect, &url) != 0) return false;
  path_at_ = path_size_ = 0;
  if (url.field_set & (1 << UF_PATH)) {
    path_at_ = url.field_data[UF_PATH].off;
    path_size_ = url.field_data[UF_PATH].len;
  }
  // "/search?q=tea" gives a query at 8 of size 5. "/p?" gives one at 3 of size 0, which is present
  // but empty, unlike that of "/p".
  query_at_.reset();
  query_size_ = 0;
  if (url.field_set & (1 << UF_QUERY)) {
    query_at_ = url.field_data[UF_QUERY].off;
    query_size_ = url.field_data[UF_QUERY].len;
  } else if (std::size_t mark = resource_.find_first_of("?#");
             mark != std::string::npos && resource_[mark] == '?') {
    // The URL parser reports no query for a bare "?"; the target still has one.
    query_at_ = mark + 1;
  }
  return true;
}

std::string_view Request::path() const noexcept {
  if (path_size_ == 0) return "/";
  return std::string_view(resource_).substr(path_at_, path_size_);
}

std::optional<std::string_view> Request::query() const noexcept {
  if (!query_at_) return std::nullopt;
  return std::string_view(resource_).substr(*query_at_, query_size_);
}

void Request::reset() noexcept {
  method_.clear();
  resource_.clear();
  version_ = "HTTP/1.1";
  headers_.clear();
  path_at_ = path_size_ = 0;
  query_at_.reset();
  query_size_ = 0;
  has_body_ = false;
  keep_alive_ = true;
}

}  // namespace HTTP
