#include "platform/http/request_parser.h"

#include <algorithm>
#include <cstring>

namespace HTTP {
namespace {

// What follows the target on a request line, blank included.
constexpr std::string_view VERSION = " HTTP/1.1";

// RFC 9110 section 5.6.2.
bool token_char(char c) noexcept {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool blank(char c) noexcept { return c == ' ' || c == '\t'; }

// A visible character, a blank or obs-text: what a field value or a quoted
// string may hold besides its delimiters (RFC 9110 section 5.5).
bool text_char(char c) noexcept {
  auto byte = static_cast<unsigned char>(c);
  return blank(c) || (byte >= 0x21 && byte != 0x7F);
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// ChunkReader

void ChunkReader::start() noexcept {
  state_ = State::Size;
  size_ = 0;
  trailer_bytes_ = 0;
  data_ = {};
}

ChunkReader::Step ChunkReader::read(std::string_view input) noexcept {
  data_ = {};
  std::size_t at = 0;
  while (at < input.size()) {
    if (state_ == State::Data) {
      std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(size_, input.size() - at));
      data_ = input.substr(at, take);
      size_ -= take;
      if (size_ == 0) state_ = State::DataCR;
      return {at + take, Stop::Data};
    }
    if (state_ == State::Done) return {at, Stop::End};
    if (state_ == State::Failed) return {at, Stop::Error};
    if (!take(input[at])) {
      state_ = State::Failed;
      return {at, Stop::Error};
    }
    ++at;
  }
  if (state_ == State::Done) return {at, Stop::End};
  return {at, Stop::NeedMore};
}

bool ChunkReader::to(State next) noexcept {
  state_ = next;
  return true;
}

bool ChunkReader::end_of_extension(char c) noexcept {
  if (c == ';') return to(State::NameStart);
  if (blank(c)) return to(State::ExtensionSpace);
  if (c == '\r') return to(State::SizeLineLF);
  return false;
}

// chunk = chunk-size [ chunk-ext ] CRLF chunk-data CRLF
// chunk-ext = *( BWS ";" BWS chunk-ext-name [ BWS "=" BWS chunk-ext-val ] )
// last-chunk = 1*("0") [ chunk-ext ] CRLF, then the trailer section and CRLF.
bool ChunkReader::take(char c) noexcept {
  switch (state_) {
    case State::Size:
    case State::SizeDigits: {
      int digit = hex_digit(c);
      if (digit < 0) return state_ == State::SizeDigits && end_of_extension(c);
      if (size_ > (UINT64_MAX >> 4)) return false;
      size_ = size_ << 4 | static_cast<std::uint64_t>(digit);
      return to(State::SizeDigits);
    }
    case State::ExtensionSpace:
      if (blank(c)) return true;
      return c == ';' && to(State::NameStart);
    case State::NameStart:
      if (blank(c)) return true;
      return token_char(c) && to(State::Name);
    case State::Name:
      if (token_char(c)) return true;
      if (c == '=') return to(State::ValueStart);
      if (blank(c)) return to(State::NameSpace);
      return end_of_extension(c);
    case State::NameSpace:
      if (blank(c)) return true;
      if (c == '=') return to(State::ValueStart);
      return c == ';' && to(State::NameStart);
    case State::ValueStart:
      if (blank(c)) return true;
      if (c == '"') return to(State::Quoted);
      return token_char(c) && to(State::Value);
    case State::Value:
      return token_char(c) || end_of_extension(c);
    case State::Quoted:
      if (c == '"') return to(State::AfterQuoted);
      if (c == '\\') return to(State::QuotedPair);
      return text_char(c);
    case State::QuotedPair:
      return text_char(c) && to(State::Quoted);
    case State::AfterQuoted:
      return end_of_extension(c);
    case State::SizeLineLF:
      return c == '\n' && to(size_ == 0 ? State::TrailerStart : State::Data);
    case State::DataCR:
      return c == '\r' && to(State::DataLF);
    case State::DataLF:
      return c == '\n' && to(State::Size);
    case State::TrailerStart:
    case State::TrailerName:
    case State::TrailerValue:
    case State::TrailerLF:
    case State::EndLF:
      return take_trailer(c);
    case State::Data:
    case State::Done:
    case State::Failed:
      break;
  }
  return false;
}

// trailer-section = *( field-line CRLF ), ended by CRLF; obs-fold is refused.
bool ChunkReader::take_trailer(char c) noexcept {
  if (++trailer_bytes_ > MAX_TRAILER_BYTES) return false;
  switch (state_) {
    case State::TrailerStart:
      if (c == '\r') return to(State::EndLF);
      return token_char(c) && to(State::TrailerName);
    case State::TrailerName:
      if (c == ':') return to(State::TrailerValue);
      return token_char(c);
    case State::TrailerValue:
      if (c == '\r') return to(State::TrailerLF);
      return text_char(c);
    case State::TrailerLF:
      return c == '\n' && to(State::TrailerStart);
    default:  // State::EndLF
      return c == '\n' && to(State::Done);
  }
}

// RequestParser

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

void RequestParser::start() {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
  request_.reset();
  body_piece_ = {};
  head_bytes_ = line_bytes_ = 0;
  chunks_.start();
  error_status_ = 0;
  head_cr_ = head_cr_blank_ = head_content_ = head_scanned_ = chunked_ = reading_chunks_ = false;
  head_line_start_ = true;
  started_ = field_open_ = in_value_ = headers_complete_ = complete_ = expects_continue_ = failed_ =
      false;
}

RequestParser::Step RequestParser::feed(std::string_view data) {
  if (failed_) return {0, Stop::Error};
  if (complete_) return {0, Stop::Complete};
  body_piece_ = {};
  if (reading_chunks_) return read_chunks(data, 0);
  // A stop pauses the parser; resuming means lifting the pause.
  if (HTTP_PARSER_ERRNO(&parser_) == HPE_PAUSED) http_parser_pause(&parser_, 0);
  bool was_complete_headers = headers_complete_;
  // The library sees the head only up to a bare CR, so that it cannot take the
  // byte after it for a line end; if it stops before, the CR was not in the head.
  std::optional<std::size_t> bare_cr = headers_complete_ ? std::nullopt : find_bare_cr(data);
  std::string_view fed = bare_cr ? data.substr(0, *bare_cr) : data;
  feed_data_ = data.data();
  // An empty feed would tell the library that the stream has ended.
  std::size_t consumed =
      fed.empty() ? 0 : http_parser_execute(&parser_, &settings(), fed.data(), fed.size());
  http_errno error = HTTP_PARSER_ERRNO(&parser_);
  if ((error != HPE_OK && error != HPE_PAUSED) || (error == HPE_OK && bare_cr)) {
    failed_ = true;
    if (error_status_ == 0) {
      error_status_ =
          headers_complete_ ? 400 : head_error_status_after(consumed, error == HPE_INVALID_URL);
    }
    return {consumed, Stop::Error};
  }
  if (!was_complete_headers) head_bytes_ += consumed;
  if (reading_chunks_) return read_chunks(data, consumed);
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

RequestParser::Step RequestParser::read_chunks(std::string_view data, std::size_t consumed) {
  ChunkReader::Step step = chunks_.read(data.substr(consumed));
  consumed += step.consumed;
  switch (step.stop) {
    case ChunkReader::Stop::NeedMore:
      return {consumed, Stop::NeedMore};
    case ChunkReader::Stop::Data:
      body_piece_ = chunks_.data();
      return {consumed, Stop::Body};
    case ChunkReader::Stop::End:
      complete_ = true;
      return {consumed, Stop::Complete};
    case ChunkReader::Stop::Error:
      break;
  }
  failed_ = true;
  error_status_ = 400;
  return {consumed, Stop::Error};
}

std::optional<std::size_t> RequestParser::find_bare_cr(std::string_view data) noexcept {
  if (head_scanned_ || data.empty()) return std::nullopt;
  std::size_t at = 0;
  if (head_cr_) {
    if (data[0] != '\n') return 0;
    head_cr_ = false;
    head_scanned_ = head_cr_blank_ && head_content_;
    at = 1;
  }
  // From CR to CR: each must be followed by LF, and a CR that starts a line
  // ends the head, unless no request line has begun: the library skips empty
  // lines before it.
  while (!head_scanned_) {
    std::size_t cr = data.find('\r', at);
    if (!head_content_) {
      std::string_view before = data.substr(at, cr == std::string_view::npos ? cr : cr - at);
      head_content_ = before.find_first_not_of('\n') != std::string_view::npos;
    }
    if (cr == std::string_view::npos) break;
    bool line_start = cr > 0 ? data[cr - 1] == '\n' : head_line_start_;
    if (cr + 1 == data.size()) {
      head_cr_ = true;
      head_cr_blank_ = line_start;
      return std::nullopt;
    }
    if (data[cr + 1] != '\n') return cr + 1;
    head_scanned_ = line_start && head_content_;
    at = cr + 2;
  }
  head_line_start_ = data.back() == '\n';
  return std::nullopt;
}

int RequestParser::head_error_status_after(std::size_t consumed, bool in_target) const noexcept {
  const std::size_t head = head_bytes_ + consumed;
  // on_url() counts the version that has to follow the target, as it must for
  // the target's pieces that arrive in earlier reads.
  if (line_bytes_ == 0)
    return head + (in_target ? VERSION.size() : 0) > MAX_REQUEST_LINE ? 414 : 400;
  return head - line_bytes_ > MAX_HEADER_BYTES ? 431 : 400;
}

bool RequestParser::within_header_limit(const char* end) const noexcept {
  return head_bytes_ + static_cast<std::size_t>(end - feed_data_) - line_bytes_ <= MAX_HEADER_BYTES;
}

int RequestParser::on_message_begin(http_parser* parser) {
  self(parser).started_ = true;
  return 0;
}

int RequestParser::on_url(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  std::string& resource = p.request_.resource_;
  // Method, target and version with the blank between method and target.
  std::size_t line = std::strlen(http_method_str(static_cast<http_method>(parser->method))) + 1 +
                     resource.size() + length + VERSION.size();
  // The library lets tabs and form feeds into a target in its lenient build.
  const char* bad = std::find_if(at, at + length, [](char c) { return c == '\t' || c == '\f'; });
  if (bad != at + length)
    return p.refuse(line - length + (bad - at) > MAX_REQUEST_LINE ? 414 : 400);
  if (line > MAX_REQUEST_LINE) return p.refuse(414);
  resource.append(at, length);
  return 0;
}

int RequestParser::on_header_field(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  bool new_field = p.in_value_ || !p.field_open_;
  if (!p.field_open_) p.line_bytes_ = p.head_bytes_ + static_cast<std::size_t>(at - p.feed_data_);
  p.field_open_ = true;
  if (!p.within_header_limit(at + length)) return p.refuse(431);
  if (new_field) p.request_.headers_.start_entry();
  p.in_value_ = false;
  p.request_.headers_.append_to_name(std::string_view(at, length));
  return 0;
}

int RequestParser::on_header_value(http_parser* parser, const char* at, std::size_t length) {
  RequestParser& p = self(parser);
  if (!p.within_header_limit(at + length)) return p.refuse(431);
  p.in_value_ = true;
  p.request_.headers_.append_to_value(std::string_view(at, length));
  return 0;
}

int RequestParser::framing_status() const {
  const Headers& headers = request_.headers_;
  if (parser_.http_major != 1) return 505;
  // The library lets blanks into names; RFC 9112 section 5.1 requires a 400,
  // since "Transfer-Encoding :" would mean the coding to some readers only.
  for (const Headers::Entry& entry : headers) {
    if (entry.name.find_first_of(" \t") != std::string::npos) return 400;
  }
  if (parser_.http_minor >= 1 && headers.count("Host") != 1) return 400;
  // A blank, "/" or "@" cannot be in a host and port, but would let readers of
  // the value disagree on which host it names.
  std::optional<std::string_view> host = headers.get("Host");
  if (host && std::any_of(host->begin(), host->end(),
                          [](char c) { return c == ' ' || c == '\t' || c == '/' || c == '@'; })) {
    return 400;
  }
  if (headers.count("Content-Length") > 1) return 400;
  std::size_t codings = headers.count("Transfer-Encoding");
  if (codings == 0) return 0;
  if (codings > 1 || headers.contains("Content-Length") || parser_.http_minor == 0) return 400;
  if (!equal_ignoring_case(trimmed(*headers.get("Transfer-Encoding")), "chunked")) return 400;
  return 0;
}

int RequestParser::on_headers_complete(http_parser* parser) {
  RequestParser& p = self(parser);
  Request& request = p.request_;
  request.method_ = http_method_str(static_cast<http_method>(parser->method));
  // RFC 9112 section 5: the blanks around a field value are not part of it, so
  // "Upgrade: websocket " names the protocol as much as without the blank.
  request.headers_.trim_value_ends();
  if (int status = p.framing_status()) return p.refuse(status);
  if (!request.split_target()) return p.refuse(400);
  if (int status = p.take_authority_from_target()) return p.refuse(status);
  request.version_ = parser->http_minor == 0 ? "HTTP/1.0" : "HTTP/1.1";
  bool connect = parser->method == HTTP_CONNECT;
  // After CONNECT the bytes belong to a tunnel, which this server does not open.
  request.keep_alive_ = http_should_keep_alive(parser) != 0 && !connect;
  // framing_status() has made sure that a Transfer-Encoding is a lone "chunked".
  p.chunked_ = !connect && request.headers_.contains("Transfer-Encoding");
  request.has_body_ =
      !connect &&
      (p.chunked_ || (parser->content_length > 0 && parser->content_length != ULLONG_MAX));
  if (std::optional<std::string_view> expect = request.headers_.get("Expect")) {
    p.expects_continue_ = parser->http_minor >= 1 && equal_ignoring_case(*expect, "100-continue");
  }
  p.headers_complete_ = true;
  http_parser_pause(parser, 1);
  // A chunked body is ours to read: the library is told there is none.
  return p.chunked_ ? 1 : 0;
}

int RequestParser::take_authority_from_target() {
  std::string_view target = request_.resource_;
  if (request_.method_ == "CONNECT" || target.empty() || target[0] == '/' || target == "*") {
    return 0;
  }
  // split_target() has taken it for "scheme://authority[/path][?query]".
  std::size_t begin = target.find("://");
  if (begin == std::string_view::npos) return 400;
  begin += 3;
  std::string_view authority = target.substr(begin, target.find_first_of("/?#", begin) - begin);
  // RFC 9110 section 4.2.4: userinfo in an http target is an error.
  if (authority.find('@') != std::string_view::npos) return 400;
  request_.headers_.set("Host", authority);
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
  // After a chunked head the library's message ends with the head.
  if (p.chunked_) {
    p.reading_chunks_ = true;
  } else {
    p.complete_ = true;
  }
  http_parser_pause(parser, 1);
  return 0;
}

}  // namespace HTTP
