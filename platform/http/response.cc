/*
 * Buffers a handler's answer and turns it into HTTP/1.x bytes on an output stream. Writes collect
 * in a fixed-size buffer; overflow, flush or close sends the headers first, and that moment
 * settles the framing that later body bytes must follow. After it, the declared length, the
 * sent-byte count and the chunked flag together decide how each piece goes out and whether the
 * connection can be reused. An object serves one exchange at a time and starts the next through
 * prepare().
 */
#include "platform/http/response.h"

#include <http_parser.h>

#include <charconv>
#include <cstring>

#include "platform/exception.h"
#include "platform/http/reason_phrase.h"

namespace HTTP {

std::string_view reason_phrase(int status) noexcept {
  // An unknown code such as 299 gives an empty phrase, so the status line still ends its code with
  // a space.
  const char* text = http_status_str(static_cast<http_status>(status));
  // The library names unknown codes "<unknown>".
  if (text[0] == '<') return {};
  return text;
}

namespace {

// 24 characters hold any 64-bit value in the bases used here: at most 20 digits in decimal and 16
// in hex.
void append_number(std::string& out, std::uint64_t value, int base = 10) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, base);
  out.append(digits, end);
}

// The whole text must be digits: "12a", "+5", an empty string and a value beyond 64 bits all give
// no result.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

}  // namespace

ServerResponse::ServerResponse(IO& output) : output_(output) { buffer_.reserve(BUFFER_SIZE); }

ServerResponse::ServerResponse(IO& output, const Request& request) : ServerResponse(output) {
  prepare(request);
}

// Resets the state of the exchange only; the closing step, take-over and keep-alive check stay
// installed.
void ServerResponse::prepare(const Request& request) {
  status_ = 200;
  headers_.clear();
  buffer_.clear();
  declared_length_.reset();
  body_sent_ = 0;
  head_request_ = request.method() == "HEAD";
  http10_ = request.version() == "HTTP/1.0";
  keep_alive_ = request.keep_alive();
  body_allowed_ = true;
  chunked_ = headers_sent_ = closed_ = upgraded_ = false;
}

void ServerResponse::set_status(int status) {
  if (status < 100 || status > 999) {
    throw ArgumentError("Invalid HTTP status code: " + std::to_string(status));
  }
  status_ = status;
}

std::optional<std::string_view> ServerResponse::content_type() const noexcept {
  return headers_.get("Content-Type");
}

void ServerResponse::set_content_type(std::string_view type) { headers_.set("Content-Type", type); }

void ServerResponse::set_content_length(std::uint64_t length) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, length);
  headers_.set("Content-Length", std::string_view(digits, end - digits));
}

std::size_t ServerResponse::read(std::span<char>) {
  throw Exception("Can't read from an HTTP response");
}

void ServerResponse::check_open() const {
  if (closed_) throw Exception("Closed stream");
}

void ServerResponse::write(std::string_view bytes) {
  check_open();
  // A body of exactly 8192 bytes still fits; one more byte sends the headers, then the buffered
  // and new bytes as one piece.
  if (buffer_.size() + bytes.size() <= BUFFER_SIZE) {
    buffer_.append(bytes);
    return;
  }
  if (!headers_sent_) send_headers(/*complete=*/false);
  send_body(buffer_, bytes);
  buffer_.clear();
}

void ServerResponse::flush() {
  check_open();
  if (!headers_sent_) send_headers(/*complete=*/false);
  send_body(buffer_, {});
  buffer_.clear();
  output_.flush();
}

void ServerResponse::close() {
  if (closed_) return;
  closed_ = true;
  if (closing_step_) {
    // The step may write a last piece; writes are refused only once it is over.
    closed_ = false;
    // If the step throws, the response stays open and nothing has been sent by close() itself.
    closing_step_(*this);
    closed_ = true;
  }
  if (!headers_sent_) send_headers(/*complete=*/true);
  send_body(buffer_, {});
  buffer_.clear();
  if (chunked_) output_.write("0\r\n\r\n");
  // A body shorter than its announced length leaves the client waiting for the
  // rest; only closing the connection tells it that nothing more comes.
  if (declared_length_ && body_sent_ != *declared_length_ && body_allowed_) keep_alive_ = false;
}

// Marking the response closed makes later writes throw and a later close() return at once, without
// running the closing step. The flush comes before the hand-over so that the 101 head precedes any
// raw bytes.
IO& ServerResponse::upgrade() {
  check_open();
  if (status_ != 101)
    throw ArgumentError("Upgrade needs status 101, not " + std::to_string(status_));
  if (headers_sent_) throw Exception("Upgrade after the headers were sent");
  send_headers(/*complete=*/false, /*upgrading=*/true);
  closed_ = upgraded_ = true;
  keep_alive_ = false;
  output_.flush();
  return take_over_ ? take_over_() : output_;
}

void ServerResponse::choose_framing(bool complete) {
  body_allowed_ = !head_request_ && status_ >= 200 && status_ != 204 && status_ != 304;
  if (!body_allowed_) return;
  // Chunked coding set by the handler wins even over a complete body, and the length goes because
  // the two must not be sent together.
  if (headers_.contains_word("Transfer-Encoding", "chunked")) {
    headers_.erase("Content-Length");
    chunked_ = true;
    return;
  }
  if (complete) {
    set_content_length(buffer_.size());
    declared_length_ = buffer_.size();
    return;
  }
  if (std::optional<std::string_view> length = headers_.get("Content-Length")) {
    declared_length_ = parse_length(*length);
    if (!declared_length_) throw ArgumentError("Invalid Content-Length: " + std::string(*length));
    return;
  }
  if (http10_) {
    // HTTP/1.0 has no chunks: the end of the connection ends the body.
    keep_alive_ = false;
    return;
  }
  headers_.set("Transfer-Encoding", "chunked");
  chunked_ = true;
}

void ServerResponse::send_headers(bool complete, bool upgrading) {
  // An interim answer sent as if final would put the next pipelined answer in
  // the place of this one's.
  if (status_ < 200 && !upgrading) {
    throw ArgumentError("Status " + std::to_string(status_) +
                        " is not a final answer; 101 is sent by upgrade()");
  }
  choose_framing(complete);
  if (headers_.contains_word("Connection", "close")) keep_alive_ = false;
  if (keep_alive_ && keep_alive_check_ && !keep_alive_check_()) keep_alive_ = false;
  if (status_ != 101) {
    if (!keep_alive_ && !headers_.contains_word("Connection", "close")) {
      headers_.set("Connection", "close");
    } else if (keep_alive_ && http10_ && !headers_.contains("Connection")) {
      headers_.set("Connection", "keep-alive");
    }
  }
  head_.clear();
  head_.append("HTTP/1.1 ");
  append_number(head_, static_cast<std::uint64_t>(status_));
  head_.push_back(' ');
  head_.append(reason_phrase(status_));
  head_.append("\r\n");
  for (const Headers::Entry& entry : headers_) {
    head_.append(entry.name).append(": ").append(entry.value).append("\r\n");
  }
  head_.append("\r\n");
  // Set before the write, so a write that fails midway cannot lead to a second set of headers.
  headers_sent_ = true;
  output_.write(head_);
}

void ServerResponse::send_body(std::string_view first, std::string_view second) {
  std::size_t size = first.size() + second.size();
  // An empty piece must send nothing: a chunk of size zero would end a chunked body early.
  if (size == 0 || !body_allowed_) return;
  // Checked before any byte of this piece leaves: with 10 declared and 8 sent, a piece of 5 would
  // make 13 and is refused whole.
  if (declared_length_ && body_sent_ + size > *declared_length_) {
    keep_alive_ = false;
    throw Exception("Response body longer than its Content-Length");
  }
  if (chunked_) {
    // The headers have already gone out, so their string is reused for the chunk size, in hex:
    // 8193 bytes give "2001".
    head_.clear();
    append_number(head_, size, 16);
    head_.append("\r\n");
    output_.write(head_);
  }
  output_.write(first);
  if (!second.empty()) output_.write(second);
  if (chunked_) output_.write("\r\n");
  body_sent_ += size;
}

}  // namespace HTTP
