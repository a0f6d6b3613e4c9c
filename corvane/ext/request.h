// The framework's additions to one request: the matched route's URL
// parameters, the parameter parser, and the routing method with the "_method"
// override of POST forms. Kept in the exchange's state (ext/context.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "radix/result.h"

namespace Corvane {

class ParamParser;

class RequestAdditions {
 public:
  explicit RequestAdditions(HTTP::Request& request) noexcept : request_(request) {}
  RequestAdditions(const RequestAdditions&) = delete;
  RequestAdditions& operator=(const RequestAdditions&) = delete;
  ~RequestAdditions();

  [[nodiscard]] HTTP::Request& request() noexcept { return request_; }

  // The named and glob segments of the matched route; absent until set.
  [[nodiscard]] const std::optional<Radix::Params>& url_params() const noexcept {
    return url_params_;
  }
  const Radix::Params& set_url_params(Radix::Params params) {
    return *(url_params_ = std::move(params));
  }
  // The "Content-Type" request header, absent when there is none.
  [[nodiscard]] static std::optional<std::string_view> content_type(const HTTP::Request& request);

  // The request's parser, made on first use.
  [[nodiscard]] std::shared_ptr<ParamParser> param_parser();
  [[nodiscard]] bool has_param_parser() const noexcept { return param_parser_ != nullptr; }

  // The routing method, computed once.
  [[nodiscard]] const std::string& override_method();
  const std::string& check_for_method_override();
  // True for "PUT", "PATCH" or "DELETE" in any case.
  [[nodiscard]] static bool override_method_valid(std::string_view method);

  // Deletes the temporary files of the uploads the parser holds.
  void remove_tmpfiles();

 private:
  HTTP::Request& request_;
  std::optional<Radix::Params> url_params_;
  std::shared_ptr<ParamParser> param_parser_;
  std::optional<std::string> override_method_;
};

}  // namespace Corvane
