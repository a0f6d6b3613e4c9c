// Internal to platform/http/.
//
// Reads requests off a byte stream with http-parser and fills an HTTP::Request.
// It stops at each point where the server has to act: when the headers are
// complete (the handlers may start before the body has arrived), after each
// piece of body, and at the end of the message. The caller feeds it the bytes
// it has and resumes it with the rest:
//
//   RequestParser parser(request);
//   parser.start();
//   RequestParser::Step step = parser.feed(bytes);   // step.stop == Stop::Headers
//   bytes.remove_prefix(step.consumed);
//
// Framing follows RFC 9112 section 6, as strict servers apply it: a request
// with both Content-Length and Transfer-Encoding, with more than one
// Content-Length, with a transfer coding other than a lone "chunked", or with
// Transfer-Encoding in HTTP/1.0 is refused with 400, as is an HTTP/1.1 request
// without exactly one Host, and a field name with a blank in it. A request line
// over MAX_REQUEST_LINE gets 414, a header block over MAX_HEADER_BYTES 431, a
// version other than 1.x 505. Trailer fields of a chunked body are parsed and
// dropped.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <string_view>

#include "platform/http/request.h"

namespace HTTP {

class RequestParser {
 public:
  static constexpr std::size_t MAX_REQUEST_LINE = 8 * 1024;
  static constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;

  enum class Stop {
    NeedMore,  // every byte fed was consumed; the message goes on
    Headers,   // the request line and headers are complete; the request is filled
    Body,      // body_piece() holds the next bytes of the body
    Complete,  // the message has ended
    Error,     // the bytes are not a request we accept; see error_status()
  };
  struct Step {
    std::size_t consumed;
    Stop stop;
  };

  explicit RequestParser(Request& request);
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Begins a new message: clears the request and forgets the previous message.
  void start();
  // Parses `data` until the next stop. Bytes after `consumed` are not looked at;
  // feed them again to go on. After Stop::Error nothing more is parsed.
  [[nodiscard]] Step feed(std::string_view data);

  // After Stop::Body: a view into the fed data holding body bytes.
  [[nodiscard]] std::string_view body_piece() const noexcept { return body_piece_; }
  // True once any byte of the current message has been parsed.
  [[nodiscard]] bool started() const noexcept { return started_; }
  [[nodiscard]] bool headers_complete() const noexcept { return headers_complete_; }
  [[nodiscard]] bool complete() const noexcept { return complete_; }
  // True when the request asked for "Expect: 100-continue".
  [[nodiscard]] bool expects_continue() const noexcept { return expects_continue_; }
  // After Stop::Error: the status with which to refuse the request.
  [[nodiscard]] int error_status() const noexcept { return error_status_; }

 private:
  static int on_message_begin(http_parser* parser);
  static int on_url(http_parser* parser, const char* at, std::size_t length);
  static int on_header_field(http_parser* parser, const char* at, std::size_t length);
  static int on_header_value(http_parser* parser, const char* at, std::size_t length);
  static int on_headers_complete(http_parser* parser);
  static int on_body(http_parser* parser, const char* at, std::size_t length);
  static int on_message_complete(http_parser* parser);
  static const http_parser_settings& settings();

  // Fails the message with `status`; returns what a callback returns to stop.
  int refuse(int status) noexcept;
  // Checks the complete header block; 0 or the status that refuses it.
  [[nodiscard]] int framing_status() const;
  // Counts header bytes against the limit; false when they exceed it.
  bool count_header_bytes(std::size_t length) noexcept;
  // The status for a message the library refused inside its head: a limit that the
  // bytes before the refused one had already crossed, else 400. The library hands a
  // token to the callbacks only when it ends or the fed bytes do, so without this the
  // status would depend on how the bytes were split into reads.
  [[nodiscard]] int head_error_status_after(std::size_t consumed) const noexcept;

  Request& request_;
  http_parser parser_;
  std::string_view body_piece_;
  std::size_t header_bytes_ = 0;
  std::size_t head_bytes_ = 0;       // bytes of the head consumed before this feed
  std::size_t line_bytes_ = 0;       // the request line's, once a header field began
  const char* feed_data_ = nullptr;  // the bytes of the feed in progress
  int error_status_ = 0;
  bool started_ = false;
  bool field_open_ = false;  // a field has begun in this message
  bool in_value_ = false;    // the last piece was part of a value
  bool headers_complete_ = false;
  bool complete_ = false;
  bool expects_continue_ = false;
  bool failed_ = false;
};

}  // namespace HTTP
