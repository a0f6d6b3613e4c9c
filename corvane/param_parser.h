// A request's parameters, each kind parsed on first demand.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "corvane/file_upload.h"
#include "platform/form/params.h"
#include "platform/http/request.h"
#include "radix/result.h"

namespace Corvane {

class RequestAdditions;

class ParamParser {
 public:
  ParamParser(HTTP::Request& request, RequestAdditions& additions) noexcept
      : request_(request), additions_(additions) {}

  [[nodiscard]] const Radix::Params& url() { return url_; }
  [[nodiscard]] const HTTP::Params& body() { return body_; }
  [[nodiscard]] const std::vector<std::pair<std::string, FileUpload>>& files() const noexcept {
    return files_;
  }

 private:
  HTTP::Request& request_;
  RequestAdditions& additions_;
  Radix::Params url_;
  HTTP::Params body_;
  std::vector<std::pair<std::string, FileUpload>> files_;
};

}  // namespace Corvane
