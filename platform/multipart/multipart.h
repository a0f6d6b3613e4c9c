// The multipart/form-data reader: the parts of a form body (RFC 7578 on the
// message format of RFC 2046), streamed to a handler one after the other, each
// as its headers, its Content-Disposition parameters and a stream of its content:
//
//   HTTP::FormData::parse(request.headers().get("Content-Type"), body,
//                         [&](HTTP::FormData::Part& part) {
//                           if (part.filename()) { copy_stream(part.body(), file); return; }
//                           fields[part.name()] = part.body().read_all();
//                         });
//
// A part's content is never held whole: the part's stream reads it from the
// body as the handler asks, and whatever the handler leaves unread is skipped
// before the next part is read. Only a part's headers are held, up to
// MAX_HEADERS_SIZE bytes. What comes before the first delimiter (the preamble)
// and after the closing one (the epilogue) is ignored; the epilogue is not read.
// The format itself is read by HTTP::Multipart::Parser; HTTP::FormData adds what
// a form needs on top. Reading suspends the calling task when the body does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/io/io.h"
#include "platform/time/time.h"

namespace HTTP {
namespace Multipart {

// A malformed multipart body. Messages start "Failed to parse multipart message: "
// and go on with one of
//   "no parts"                                    the first delimiter closes the body
//   "EOF reading delimiter"                       the body ends before a delimiter
//                                                 (also inside a part's headers)
//   "EOF reading delimiter padding"               ... inside the line of a delimiter
//   "padding contained non-whitespace character"  a delimiter's line holds more
//                                                 than blanks and tabs
//   "invalid part header"                         a header line without ":"
//   "part headers too large"                      more than MAX_HEADERS_SIZE bytes
class Error : public Exception {
 public:
  explicit Error(std::string_view detail)
      : Exception("Failed to parse multipart message: " + std::string(detail)) {}
  std::string_view class_name() const noexcept override { return "HTTP::Multipart::Error"; }
};

// The most bytes that the headers of one part may take, line ends included.
inline constexpr std::size_t MAX_HEADERS_SIZE = 16 * 1024;

// The header fields of one part, in order; names compare without regard to ASCII
// case. Values are kept without the blanks around them.
class Headers {
 public:
  struct Entry {
    std::string name;
    std::string value;
  };
  using const_iterator = std::vector<Entry>::const_iterator;

  void add(std::string name, std::string value);
  // The value of the first field under `name`; absent when there is none.
  [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const noexcept;
  [[nodiscard]] bool contains(std::string_view name) const noexcept {
    return get(name).has_value();
  }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// The boundary parameter of a Content-Type value ("multipart/form-data;
// boundary=xyz", also quoted); absent when there is none or it is empty.
[[nodiscard]] std::optional<std::string> parse_boundary(std::string_view content_type);

// Reads the parts of one multipart body with the given boundary:
//
//   HTTP::Multipart::Parser parser(body, "xyz");
//   while (parser.has_next()) parser.next([](const Headers& headers, IO& content) { ... });
//
// A part's content is what lies between the line end that ends its headers and
// the line end before the next delimiter ("\r\n--" + boundary).
class Parser {
 public:
  // Reads from `body`, which must outlive it. Reads nothing yet.
  Parser(IO& body, std::string_view boundary);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser();

  // True while another part follows. The first call reads up to the first
  // delimiter. Throws Multipart::Error ("no parts", "EOF reading delimiter", ...).
  [[nodiscard]] bool has_next();
  // Reads the next part's headers and calls `handler` with them and a stream of
  // the part's content, valid until the handler returns; then skips what the
  // handler left unread and reads the delimiter after the part. Throws
  // Multipart::Error for a malformed body (also from the content stream's reads),
  // and ArgumentError "No more parts" when has_next() is false. After any failure,
  // the handler's included, has_next() is false.
  void next(const std::function<void(const Headers& headers, IO& content)>& handler);

 private:
  class Reader;  // the buffered body and the state of the delimiter search
  std::unique_ptr<Reader> reader_;
};

}  // namespace Multipart

namespace FormData {

// A body that cannot be read as a form, or a part without a usable
// Content-Disposition. The messages are
//   "Cannot extract form-data from HTTP request: body is empty"
//   "Cannot extract form-data from HTTP request: could not find boundary in Content-Type"
//   "Failed to parse form-data: Content-Disposition not found"
//   "Invalid Content-Disposition: not form-data"
//   "Invalid Content-Disposition: no name field"
class Error : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "HTTP::FormData::Error"; }
};

// The parameters of a part's Content-Disposition header (RFC 7578, RFC 2183).
struct ContentDisposition {
  std::string name;
  // Present whenever the header has the parameter, also as filename="".
  std::optional<std::string> filename;
  // RFC 2183's dates, such as "Wed, 12 Feb 1997 16:29:51 -0500"; absent when the
  // parameter is missing or its text is no such date.
  std::optional<Time> creation_time;
  std::optional<Time> modification_time;
  std::optional<Time> read_time;
  // Absent when missing or not a decimal number that fits.
  std::optional<std::uint64_t> size;
};

// The parameters of a Content-Disposition value: the type "form-data" (any case),
// then "; " separated parameters whose names ignore case and whose values are
// tokens or quoted strings (with "\" escapes). Unknown and repeated parameters
// are skipped (the first one counts), and so are pieces without "=". Throws
// FormData::Error "Invalid Content-Disposition: not form-data" for another type,
// and "Invalid Content-Disposition: no name field" without a name parameter.
[[nodiscard]] ContentDisposition parse_content_disposition(std::string_view value);

// One part of a form, as the handler of parse() receives it.
class Part {
 public:
  Part(const Multipart::Headers& headers, IO& body, ContentDisposition disposition)
      : headers_(headers), body_(body), disposition_(std::move(disposition)) {}

  // The part's own headers.
  [[nodiscard]] const Multipart::Headers& headers() const noexcept { return headers_; }
  // The part's content; readable until the handler returns.
  [[nodiscard]] IO& body() const noexcept { return body_; }
  [[nodiscard]] const std::string& name() const noexcept { return disposition_.name; }
  [[nodiscard]] const std::optional<std::string>& filename() const noexcept {
    return disposition_.filename;
  }
  [[nodiscard]] const std::optional<Time>& creation_time() const noexcept {
    return disposition_.creation_time;
  }
  [[nodiscard]] const std::optional<Time>& modification_time() const noexcept {
    return disposition_.modification_time;
  }
  [[nodiscard]] const std::optional<Time>& read_time() const noexcept {
    return disposition_.read_time;
  }
  [[nodiscard]] const std::optional<std::uint64_t>& size() const noexcept {
    return disposition_.size;
  }

 private:
  const Multipart::Headers& headers_;
  IO& body_;
  ContentDisposition disposition_;
};

// Calls `handler` with each part of a multipart/form-data body, in order.
// `content_type` is the request's Content-Type value (absent when it has none),
// `body` its body (null when it has none). Throws FormData::Error "...: body is
// empty" when `body` is null (checked first), "...: could not find boundary in
// Content-Type" when there is no boundary parameter, "Failed to parse form-data:
// Content-Disposition not found" for a part without that header, and the errors
// of parse_content_disposition() and of the Multipart::Parser. Parts handled
// before a failure keep whatever the handler did with them. Failures of the
// handler propagate.
void parse(std::optional<std::string_view> content_type, IO* body,
           const std::function<void(Part& part)>& handler);

}  // namespace FormData
}  // namespace HTTP
