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
// version other than 1.x 505.
//
// The library reads the head; the chunked coding is read here, strictly to the
// grammar of RFC 9112 section 7.1, since the library lets any byte through up to
// the CR of a chunk line and takes any byte for the LF after a CR: a front end
// that ends lines elsewhere would see other messages than we do. For the same
// reason every CR in the head must be followed by LF, and the target may not
// hold a tab or form feed. A Host value with a blank, "/" or "@" is refused
// (RFC 9112 section 3.2), and a target in absolute form replaces Host with its
// authority (section 3.2.2). Trailer fields are checked, counted against
// ChunkReader::MAX_TRAILER_BYTES and dropped; a malformed body is a Stop::Error
// with status 400.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/request.h"

namespace HTTP {

// Reads a body in the chunked coding, byte by byte, so that where the input
// splits cannot change what it means. The data comes out as views into the input.
class ChunkReader {
 public:
  enum class Stop {
    NeedMore,  // every byte was consumed
    Data,      // data() holds the next bytes of the body
    End,       // the trailer section has ended: the body is complete
    Error,     // the coding is malformed; nothing more is read
  };
  struct Step {
    std::size_t consumed;
    Stop stop;
  };
  // The trailer section, its line ends included, may hold this many bytes.
  static constexpr std::size_t MAX_TRAILER_BYTES = 16 * 1024;

  // Starts reading a new body.
  void start() noexcept;
  // Reads `input` up to the next stop; bytes after `consumed` are not looked at.
  [[nodiscard]] Step read(std::string_view input) noexcept;
  // After Stop::Data: a view into the input given to read().
  [[nodiscard]] std::string_view data() const noexcept { return data_; }

 private:
  enum class State : std::uint8_t {
    Size,            // the first digit of a chunk size
    SizeDigits,      // more digits, or what follows them
    ExtensionSpace,  // blanks before ";"
    NameStart,       // after ";": blanks, then an extension name
    Name,
    NameSpace,   // blanks after a name: "=" or ";" must follow
    ValueStart,  // after "=": blanks, then a token or a quoted string
    Value,
    Quoted,
    QuotedPair,   // after a backslash in a quoted string
    AfterQuoted,  // ";", blanks or the line end
    SizeLineLF,   // after the CR that ends a chunk line
    Data,
    DataCR,
    DataLF,
    TrailerStart,  // a trailer field, or the CR of the empty line
    TrailerName,
    TrailerValue,
    TrailerLF,
    EndLF,
    Done,
    Failed,
  };
  // Moves to `next`; true, for the transitions of take().
  bool to(State next) noexcept;
  // Takes one framing byte; false when it breaks the grammar.
  bool take(char c) noexcept;
  bool take_trailer(char c) noexcept;
  // Takes a byte after which an extension may end: ";", a blank or the CR.
  bool end_of_extension(char c) noexcept;

  State state_ = State::Size;
  std::uint64_t size_ = 0;  // of the chunk being read; then what is left of its data
  std::size_t trailer_bytes_ = 0;
  std::string_view data_;
};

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
  // Of a Content-Length body, the bytes not yet parsed (the library counts them
  // down before it hands a piece over); 0 for a chunked body.
  [[nodiscard]] std::uint64_t body_left() const noexcept {
    return chunked_ ? 0 : parser_.content_length;
  }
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
  // Reads the chunked body from `data`, whose first `consumed` bytes are used.
  [[nodiscard]] Step read_chunks(std::string_view data, std::size_t consumed);
  // Where in `data` the head has a CR followed by another byte than LF: the
  // position of that byte. Scans up to the empty line that ends the head.
  [[nodiscard]] std::optional<std::size_t> find_bare_cr(std::string_view data) noexcept;
  // A target in absolute form names the host: its authority replaces Host.
  // 0, or the status that refuses the request.
  [[nodiscard]] int take_authority_from_target();
  // Checks the complete header block; 0 or the status that refuses it.
  [[nodiscard]] int framing_status() const;
  // True when the header block up to `end`, in the bytes being fed, is within
  // the limit. Counted by position, as head_error_status_after() counts, so that
  // the status cannot depend on where the library hands the callbacks a token.
  [[nodiscard]] bool within_header_limit(const char* end) const noexcept;
  // The status for a message the library refused inside its head: a limit that the
  // bytes before the refused one had already crossed, else 400. The library hands a
  // token to the callbacks only when it ends or the fed bytes do, so without this the
  // status would depend on how the bytes were split into reads. `in_target`: the
  // refused byte is in the request target.
  [[nodiscard]] int head_error_status_after(std::size_t consumed, bool in_target) const noexcept;

  Request& request_;
  http_parser parser_;
  std::string_view body_piece_;
  std::size_t head_bytes_ = 0;       // bytes of the head consumed before this feed
  std::size_t line_bytes_ = 0;       // the request line's, once a header field began
  const char* feed_data_ = nullptr;  // the bytes of the feed in progress
  ChunkReader chunks_;
  int error_status_ = 0;
  // The state of find_bare_cr() between feeds.
  bool head_cr_ = false;         // the last byte scanned was a CR
  bool head_cr_blank_ = false;   // and it began a line
  bool head_line_start_ = true;  // the last byte scanned was an LF, or there was none
  bool head_content_ = false;    // a byte other than CR and LF was seen
  bool head_scanned_ = false;    // the empty line that ends the head was seen
  bool chunked_ = false;         // the body is in the chunked coding
  bool reading_chunks_ = false;
  bool started_ = false;
  bool field_open_ = false;  // a field has begun in this message
  bool in_value_ = false;    // the last piece was part of a value
  bool headers_complete_ = false;
  bool complete_ = false;
  bool expects_continue_ = false;
  bool failed_ = false;
};

}  // namespace HTTP
