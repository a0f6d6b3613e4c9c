// The parameters of one request: the URL parameters that the matched route's
// named and glob segments took, and the fields and files of a form body. Each
// kind is parsed on its first read and at most once:
//
//   std::shared_ptr<Corvane::ParamParser> params = Corvane::params(context);
//   params->url().find("id");                     // "7" for "/users/7", percent-decoded
//   params->body()["name"];                       // a form field, its first value
//   params->files()["avatar"].tmpfile().path();   // an uploaded file
//
// Bodies of type URL_ENCODED_FORM are read whole into memory; MULTIPART_FORM
// bodies have their text fields held in memory and their file parts streamed to
// temporary files (see FileUpload). Any other body is never read. The parser
// owns the temporary files of its uploads and deletes them when it goes (the
// request's additions make sure that happens when the request ends).
//
// One parser serves one request, from the task that serves the request; the
// request must outlive its use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/file_upload.h"
#include "platform/collections/ordered_map.h"
#include "platform/form/params.h"
#include "platform/io/io.h"
#include "radix/result.h"

namespace Corvane {

class RequestAdditions;

class ParamParser {
 public:
  static constexpr std::string_view URL_ENCODED_FORM = "application/x-www-form-urlencoded";
  static constexpr std::string_view MULTIPART_FORM = "multipart/form-data";

  using UrlParams = Radix::Params;
  using Files = OrderedMap<std::string, FileUpload>;

  // A parser of `request` with every map empty; reads nothing yet.
  explicit ParamParser(RequestAdditions& request) noexcept : request_(request) {}
  ParamParser(const ParamParser&) = delete;
  ParamParser& operator=(const ParamParser&) = delete;
  // Deletes the temporary files of the uploads that are still there.
  ~ParamParser() { remove_tmpfiles(); }

  [[nodiscard]] RequestAdditions& request() const noexcept { return request_; }

  // The request's URL parameters, each percent-decoded ("%41b+c" gives "Ab+c";
  // a "%" without two hexadecimal digits stays). Empty when the request has no
  // URL parameters yet. Every call returns the same map; never fails.
  const UrlParams& url();

  // The form fields of the body. A URL-encoded body ("Content-Type" starting
  // with URL_ENCODED_FORM, byte for byte) keeps every value of a name in order.
  // A multipart body ("Content-Type" starting with MULTIPART_FORM) keeps one
  // value per text field, the last one sent, and puts its file parts (those
  // with a "filename" parameter, also an empty one) into files(). Without a
  // "Content-Type", or with any other, the map stays empty and the body unread.
  // Later calls return the same map without touching the request again.
  // Throws HTTP::FormData::Error and HTTP::Multipart::Error for a body that is
  // not a usable form, File::Error when an upload cannot be stored, and the
  // body stream's errors. After a failure the next call parses again; fields
  // and files of the parts read before the failure stay.
  const HTTP::Params& body();

  // The uploaded files by field name, filled by body(); a later file under the
  // same name replaces the earlier one (whose temporary file is still deleted
  // with the parser's).
  [[nodiscard]] const Files& files() const noexcept { return files_; }

  // True once url() / body() have succeeded.
  [[nodiscard]] bool url_parsed() const noexcept { return url_parsed_; }
  [[nodiscard]] bool body_parsed() const noexcept { return body_parsed_; }

  // Deletes the temporary file of every upload made so far when it is still
  // there; a block that keeps a file has moved or copied it. Never throws.
  void remove_tmpfiles() noexcept;

 private:
  void parse_url();
  [[nodiscard]] static std::string unescape_url_param(std::string_view value);
  void parse_body();
  // The fields of a URL-encoded text read whole from `body`; empty without one.
  [[nodiscard]] static HTTP::Params parse_part(IO* body);
  void parse_file_upload();

  RequestAdditions& request_;
  UrlParams url_;
  HTTP::Params body_;
  Files files_;
  // Every upload made, replaced ones too, so that each temporary file is deleted.
  std::vector<FileUpload> uploads_;
  bool url_parsed_ = false;
  bool body_parsed_ = false;
};

}  // namespace Corvane
