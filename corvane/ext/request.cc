#include "corvane/ext/request.h"

#include "corvane/param_parser.h"

namespace Corvane {

RequestAdditions::~RequestAdditions() { remove_tmpfiles(); }

std::optional<std::string_view> RequestAdditions::content_type(const HTTP::Request& request) {
  return request.headers().get("Content-Type");
}

std::shared_ptr<ParamParser> RequestAdditions::param_parser() {
  if (!param_parser_) param_parser_ = std::make_shared<ParamParser>(request_, *this);
  return param_parser_;
}

const std::string& RequestAdditions::override_method() {
  if (!override_method_) check_for_method_override();
  return *override_method_;
}

const std::string& RequestAdditions::check_for_method_override() {
  return *(override_method_ = request_.method());
}

bool RequestAdditions::override_method_valid(std::string_view) { return false; }

void RequestAdditions::remove_tmpfiles() {}

}  // namespace Corvane
