/*
 * Works out the routing method and keeps it beside the URL parameters and the parser. For a POST,
 * override_method() goes through check_for_method_override() to param_parser(), so merely asking
 * for the method can leave temporary files. remove_tmpfiles() reaches those through the same
 * parser.
 */
#include "corvane/ext/request.h"

#include <utility>

#include "platform/text/unicode.h"

namespace Corvane {

const Radix::Params& RequestAdditions::set_url_params(Radix::Params params) {
  url_params_ = std::move(params);
  return *url_params_;
}

std::optional<std::string_view> RequestAdditions::content_type(
    const HTTP::Request& request) noexcept {
  return request.headers().get("Content-Type");
}

const std::shared_ptr<ParamParser>& RequestAdditions::param_parser() {
  if (!param_parser_) param_parser_ = std::make_shared<ParamParser>(*this);
  return param_parser_;
}

const std::string& RequestAdditions::override_method() {
  if (!override_method_) check_for_method_override();
  return *override_method_;
}

const std::string& RequestAdditions::check_for_method_override() {
  // Stored before the body is read: when the form fails, the request keeps its
  // own method and later lookups do not read the body again.
  override_method_ = request_.method();
  if (request_.method() != "POST") return *override_method_;
  std::optional<std::string_view> method = param_parser()->body().find("_method");
  // The check ignores case but the copy keeps it: "delete" passes and is stored as "delete".
  if (method && override_method_valid(*method)) override_method_ = std::string(*method);
  return *override_method_;
}

bool RequestAdditions::override_method_valid(std::string_view method) {
  std::string upper = upcase(method);
  return upper == "PUT" || upper == "PATCH" || upper == "DELETE";
}

void RequestAdditions::remove_tmpfiles() noexcept {
  // Without a parser no upload was read, and none is made just to clean up.
  if (param_parser_) param_parser_->remove_tmpfiles();
}

}  // namespace Corvane
