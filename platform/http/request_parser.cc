/*
 * Drives the http_parser library over whatever pieces of input arrive and fills a Request from its
 * callbacks. feed() runs the library until a callback pauses it, at the end of the headers, after
 * a body piece or at the end of the message, and turns that state into a Stop. A callback that
 * rejects the input records a status through refuse(), which feed() reports as an error. start()
 * resets parser and request together and must run before the next message.
 */
#include "platform/http/request_parser.h"

#include <cstring>

namespace HTTP {
namespace {

// Relies on the pointer stored by start(), so the object must stay at the same address while it
// parses.
RequestParser& self(http_parser* parser) { return *static_cast<RequestParser*>(parser->data); }

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

RequestParser::RequestParser(Request& request) : request_(request) { start(); }

const http_parser_settings& RequestParser::settings() {
  static const http_parser_settings settings = [] {
    http_parser_settings s;
    http_parser_settings_init(&s);
    s.on_message_begin = on_message_begin;
    s.on_url = on_url;
    s.on_header_field = on_header_field;
    s.on_header_value = on_header_value;
    s.on_headers_complete = on_headers_complete;
    s.on_body = on_body;
    s.on_message_complete = on_message_complete;
    return s;
  }();
  return settings;
}

// Also empties the Request, so whatever is still needed from the previous one has to be used
// before this call.
void RequestParser::start() {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
  request_.reset();
  body_piece_ = {};
  header_bytes_ = head_bytes_ = line_bytes_ = 0;
  error_status_ = 0;
  started_ = field_open_ = in_value_ = headers_complete_ = complete_ = expects_continue_ = failed_ =
      false;
}

// May consume less than it was given; the caller passes the rest again in a later call. After an
// error or the end of the message it consumes nothing until start().
RequestParser::Step RequestParser::feed(std::string_view data) {
  if (failed_) return {0, Stop::Error};
  if (complete_) return {0, Stop::Complete};
  body_piece_ = {};
  // A stop pauses the parser; resuming means lifting the pause.
  if (HTTP_PARSER_ERRNO(&parser_) == HPE_PAUSED) http_parser_pause(&parser_, 0);
  // Remembered so that Stop::Headers is reported only by the call in which the headers end.
  bool was_complete_headers = headers_complete_;
  feed_data_ = data.data();
  std::size_t consumed = http_parser_execute(&parser_, &settings(), data.data(), data.size());
  http_errno error = HTTP_PARSER_ERRNO(&parser_);
  if (error != HPE_OK && error != HPE_PAUSED) {
    failed_ = true;
    // A status set by a callback is the more exact one; only failures found by the library itself
    // are classified here.
    if (error_status_ == 0) {
      error_status_ = headers_complete_ ? 400 : head_error_status_after(consumed);
    }
    return {consumed, Stop::Error};
  }
  // Added after the run, so during it head_bytes_ holds just the bytes of earlier calls, as
  // on_header_field() and head_error_status_after() expect.
  if (!was_complete_headers) head_bytes_ += consumed;
  if (error == HPE_OK) return {consumed, Stop::NeedMore};
  if (complete_) return {consumed, Stop::Complete};
  if (!body_piece_.empty()) return {consumed, Stop::Body};
  if (headers_complete_ && !was_complete_headers) return {consumed, Stop::Headers};
  return {consumed, Stop::NeedMore};
}

// The first status wins. The result is -1 because the library takes a 1 from the headers-complete
// callback to mean that no body follows, not as an error.
int RequestParser::refuse(int status) noexcept {
  if (error_status_ == 0) error_status_ = status;
  return -1;
}

int RequestParser::head_error_status_after(std::size_t consumed) const noexcept {
  const std::size_t head = head_bytes_ + consumed;
  // Zero means that no field name has been seen, so the failure lies in the request line and its
  // limit applies; later failures are measured from the first field.
  if (line_bytes_ == 0) return head > MAX_REQUEST_LINE ? 414 : 400;
  return head - line_bytes_ > MAX_HEADER_BYTES ? 431 : 400;
}

bool RequestParser::count_header_bytes(std::size_t length) noexcept {
  header_bytes_ += length;
  return header_bytes_ <= MAX_HEADER_BYTES;
}

int RequestParser::on_message_begin(http_parser* parser) {
  self(parser).started_ = true;
  return 0;
}

int RequestParser::on_url(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  std::string& resource = p.request_.resource_;
  // Method, target and version with their two blanks.
  std::size_t line = std::strlen(http_method_str(static_cast<http_method>(parser->method))) +
                     resource.size() + length + 10;
  if (line > MAX_REQUEST_LINE) return p.refuse(414);
  resource.append(at, length);
  return 0;
}

int RequestParser::on_header_field(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  // A name split between reads arrives in several calls: "Ho" opens an entry, and "st" is appended
  // to it because no value came in between.
  bool new_field = p.in_value_ || !p.field_open_;
  if (!p.field_open_ && !p.headers_complete_) {
    // The first name starts where the request line ends: the bytes of earlier calls plus the
    // offset in this one.
    p.line_bytes_ = p.head_bytes_ + static_cast<std::size_t>(at - p.feed_data_);
  }
  p.field_open_ = true;
  // ": " and the line end of each field count towards the block as well.
  if (!p.count_header_bytes(length + (new_field ? 4 : 0))) return p.refuse(431);
  // Comes after the count, so trailers use up the same limit as the header block.
  if (p.headers_complete_) return 0;  // a trailer field: dropped
  if (new_field) p.request_.headers_.start_entry();
  p.in_value_ = false;
  p.request_.headers_.append_to_name(std::string_view(at, length));
  return 0;
}

int RequestParser::on_header_value(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  if (!p.count_header_bytes(length)) return p.refuse(431);
  p.in_value_ = true;
  if (p.headers_complete_) return 0;
  p.request_.headers_.append_to_value(std::string_view(at, length));
  return 0;
}

// Returns 0 when the headers leave no doubt about where the body ends, or else the status to
// refuse with.
int RequestParser::framing_status() const {
  const Headers& headers = request_.headers_;
  if (parser_.http_major != 1) return 505;
  // The library lets blanks into names; RFC 9112 section 5.1 requires a 400,
  // since "Transfer-Encoding :" would mean the coding to some readers only.
  for (const Headers::Entry& entry : headers) {
    if (entry.name.find_first_of(" \t") != std::string::npos) return 400;
  }
  if (parser_.http_minor >= 1 && headers.count("Host") != 1) return 400;
  // Repeated lengths are refused even when they are equal.
  if (headers.count("Content-Length") > 1) return 400;
  std::size_t codings = headers.count("Transfer-Encoding");
  if (codings == 0) return 0;
  // A length next to a coding gives two answers to where the body ends, and HTTP/1.0 has no
  // chunked coding.
  if (codings > 1 || headers.contains("Content-Length") || parser_.http_minor == 0) return 400;
  // Exactly one such field exists at this point, so get() has a value. A list such as "gzip,
  // chunked" is refused.
  if (!equal_ignoring_case(trimmed(*headers.get("Transfer-Encoding")), "chunked")) return 400;
  return 0;
}

int RequestParser::on_headers_complete(http_parser* parser) {
  RequestParser& p = self(parser);
  Request& request = p.request_;
  // Set before split_target(), which reads it to recognise CONNECT.
  request.method_ = http_method_str(static_cast<http_method>(parser->method));
  // RFC 9112 section 5: the blanks around a field value are not part of it, so
  // "Upgrade: websocket " names the protocol as much as without the blank.
  request.headers_.trim_value_ends();
  if (int status = p.framing_status()) return p.refuse(status);
  if (!request.split_target()) return p.refuse(400);
  request.version_ = parser->http_minor == 0 ? "HTTP/1.0" : "HTTP/1.1";
  bool connect = parser->method == HTTP_CONNECT;
  // After CONNECT the bytes belong to a tunnel, which this server does not open.
  request.keep_alive_ = http_should_keep_alive(parser) != 0 && !connect;
  // ULLONG_MAX is the library's mark for a missing length, so it must not count as a large body.
  request.has_body_ =
      !connect && ((parser->flags & F_CHUNKED) ||
                   (parser->content_length > 0 && parser->content_length != ULLONG_MAX));
  if (std::optional<std::string_view> expect = request.headers_.get("Expect")) {
    p.expects_continue_ = parser->http_minor >= 1 && equal_ignoring_case(*expect, "100-continue");
  }
  p.headers_complete_ = true;
  // Stops before the body, so that the caller can act on the headers first.
  http_parser_pause(parser, 1);
  return 0;
}

int RequestParser::on_body(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  // A view into the data given to feed(), valid only as long as that buffer. Pausing at once keeps
  // a second piece from replacing this one before the caller sees it.
  p.body_piece_ = std::string_view(at, length);
  http_parser_pause(parser, 1);
  return 0;
}

int RequestParser::on_message_complete(http_parser* parser) {
  RequestParser& p = self(parser);
  p.complete_ = true;
  // Without the pause the library would run on into a following request in the same buffer and mix
  // its fields with this one.
  http_parser_pause(parser, 1);
  return 0;
}

}  // namespace HTTP
