// What the framework adds to the platform's request: the routing method (with
// the "_method" override of POST forms), the URL parameters of the matched
// route, the request's parameter parser and its "Content-Type":
//
//   Corvane::RequestAdditions additions(request);      // kept in the exchange's state
//   additions.override_method();                       // "DELETE" for a POST form
//                                                      // with _method=DELETE
//   additions.set_url_params(lookup.params());         // {"id": "7"}
//   additions.param_parser()->body();
//
// The additions live as long as the exchange. When they go, the temporary
// files of the request's uploads are deleted, whether a route matched or not
// and whether its block failed or not; a block that wants to keep an uploaded
// file moves or copies it before it returns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/param_parser.h"
#include "platform/http/request.h"
#include "radix/result.h"

namespace Corvane {

class RequestAdditions {
 public:
  // Additions to `request`, which must outlive them; all absent until set.
  explicit RequestAdditions(HTTP::Request& request) noexcept : request_(request) {}
  RequestAdditions(const RequestAdditions&) = delete;
  RequestAdditions& operator=(const RequestAdditions&) = delete;
  // Deletes the temporary files of the request's uploads, also when a block
  // still holds the parser.
  ~RequestAdditions() { remove_tmpfiles(); }

  [[nodiscard]] HTTP::Request& request() const noexcept { return request_; }

  // The named and glob segments of the matched route; absent until the routing
  // sets them.
  [[nodiscard]] const std::optional<Radix::Params>& url_params() const noexcept {
    return url_params_;
  }
  // Stores `params` as the URL parameters and returns them.
  const Radix::Params& set_url_params(Radix::Params params);

  // The request's "Content-Type" header (any case of the name); absent without one.
  [[nodiscard]] static std::optional<std::string_view> content_type(
      const HTTP::Request& request) noexcept;

  // The request's parameter parser, made on the first call.
  [[nodiscard]] const std::shared_ptr<ParamParser>& param_parser();
  // True once the parser has been made.
  [[nodiscard]] bool has_param_parser() const noexcept { return param_parser_ != nullptr; }

  // The method under which the request is routed, computed on the first call by
  // check_for_method_override() and kept for the rest of the request (also when
  // that first computation threw: the request's own method then stays).
  const std::string& override_method();
  // Computes, stores and returns the routing method: the request's method; for a
  // request whose method is exactly "POST", the first value of the body's field
  // "_method" as sent when override_method_valid() holds for it. Reads a POST
  // body through param_parser() (so the form is read once for everyone) and
  // throws what its body() throws; "_method" in the query string is ignored.
  const std::string& check_for_method_override();
  // True when `method` upper-cased is "PUT", "PATCH" or "DELETE".
  [[nodiscard]] static bool override_method_valid(std::string_view method);

  // Deletes the temporary files of the uploads parsed so far that are still
  // there. The older release's route handler runs it after every routed request.
  void remove_tmpfiles() noexcept;

 private:
  HTTP::Request& request_;
  std::optional<Radix::Params> url_params_;
  std::shared_ptr<ParamParser> param_parser_;
  std::optional<std::string> override_method_;
};

}  // namespace Corvane
