#include "corvane/param_parser.h"

#include "corvane/ext/request.h"
#include "platform/multipart/multipart.h"
#include "platform/uri/uri.h"

namespace Corvane {

namespace {

// A multipart text field holds one value: a later field of the same name replaces
// the earlier value where it stands.
void set_single(HTTP::Params& params, std::string name, std::string value) {
  if (!params.contains(name)) {
    params.add(std::move(name), std::move(value));
    return;
  }
  HTTP::Params replaced;
  for (const auto& [field, old] : params) replaced.add(field, field == name ? value : old);
  params = std::move(replaced);
}

}  // namespace

const ParamParser::UrlParams& ParamParser::url() {
  if (url_parsed_) return url_;
  parse_url();
  url_parsed_ = true;
  return url_;
}

const HTTP::Params& ParamParser::body() {
  if (body_parsed_) return body_;
  parse_body();
  body_parsed_ = true;
  return body_;
}

void ParamParser::remove_tmpfiles() noexcept {
  for (const FileUpload& upload : uploads_) upload.remove_tmpfile();
}

void ParamParser::parse_url() {
  const std::optional<Radix::Params>& url_params = request_.url_params();
  if (!url_params) return;
  for (const auto& [name, value] : *url_params) url_.set(name, unescape_url_param(value));
}

// The platform's decoding has no failure (a "%" without two hexadecimal digits is
// kept as it is), so a URL parameter never fails the request.
std::string ParamParser::unescape_url_param(std::string_view value) {
  if (value.empty()) return std::string();
  return URI::decode(value);
}

void ParamParser::parse_body() {
  std::optional<std::string_view> content_type = RequestAdditions::content_type(request_.request());
  if (!content_type) return;
  // Case-sensitive prefix tests, so that parameters such as a charset may follow.
  if (content_type->starts_with(URL_ENCODED_FORM)) {
    HTTP::Request& request = request_.request();
    body_ = parse_part(request.has_body() ? &request.body() : nullptr);
    return;
  }
  if (content_type->starts_with(MULTIPART_FORM)) parse_file_upload();
}

HTTP::Params ParamParser::parse_part(IO* body) {
  if (body == nullptr) return HTTP::Params();
  return HTTP::Params::parse(body->read_all());
}

void ParamParser::parse_file_upload() {
  HTTP::Request& request = request_.request();
  HTTP::FormData::parse(RequestAdditions::content_type(request),
                        request.has_body() ? &request.body() : nullptr,
                        [this](HTTP::FormData::Part& part) {
                          if (!part.filename()) {
                            set_single(body_, part.name(), part.body().read_all());
                            return;
                          }
                          // Kept before the map entry, so that no failure can leave a
                          // temporary file that nothing deletes.
                          uploads_.emplace_back(part);
                          files_.insert_or_assign(part.name(), uploads_.back());
                        });
}

}  // namespace Corvane
