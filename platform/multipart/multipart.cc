#include "platform/multipart/multipart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace HTTP {
namespace {

constexpr std::size_t READ_CHUNK = 16 * 1024;

[[nodiscard]] char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

[[nodiscard]] bool blank(char c) { return c == ' ' || c == '\t'; }

[[nodiscard]] std::string_view trim(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// The parameters of a header value after its first ";": `name=token` or
// `name="quoted \" text"` separated by ";". A piece without "=" is skipped; an
// unclosed quote runs to the end of the value.
std::vector<Parameter> parse_parameters(std::string_view text) {
  std::vector<Parameter> parameters;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ';' || blank(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = text.find_first_of("=;", at);
    if (end == std::string_view::npos || text[end] == ';') {
      at = end == std::string_view::npos ? text.size() : end;
      continue;
    }
    std::string name(trim(text.substr(at, end - at)));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    at = end + 1;
    while (at < text.size() && blank(text[at])) ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        value.push_back(text[at]);
      }
      ++at;  // the closing quote
    } else {
      end = std::min(text.find(';', at), text.size());
      value = trim(text.substr(at, end - at));
      at = end;
    }
    parameters.push_back({std::move(name), std::move(value)});
  }
  return parameters;
}

[[nodiscard]] const Parameter* find_parameter(const std::vector<Parameter>& parameters,
                                              std::string_view name) {
  for (const Parameter& parameter : parameters) {
    if (parameter.name == name) return &parameter;
  }
  return nullptr;
}

// A whole decimal number of `text`, absent for anything else.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "hh:mm" or "hh:mm:ss".
bool parse_clock(std::string_view text, int& hour, int& minute, int& second) {
  if (text.size() != 5 && text.size() != 8) return false;
  if (text[2] != ':' || (text.size() == 8 && text[5] != ':')) return false;
  std::optional<int> h = parse_number<int>(text.substr(0, 2));
  std::optional<int> m = parse_number<int>(text.substr(3, 2));
  std::optional<int> s = text.size() == 8 ? parse_number<int>(text.substr(6, 2)) : 0;
  if (!h || !m || !s) return false;
  hour = *h;
  minute = *m;
  second = *s;
  return true;
}

// Seconds east of UTC of an RFC 822 zone: "+hhmm", "-hhmm", or a name.
std::optional<int> parse_zone(std::string_view zone) {
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    std::optional<int> hours = parse_number<int>(zone.substr(1, 2));
    std::optional<int> minutes = parse_number<int>(zone.substr(3, 2));
    if (!hours || !minutes || *minutes > 59) return std::nullopt;
    int offset = *hours * 3600 + *minutes * 60;
    return zone[0] == '-' ? -offset : offset;
  }
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr Named NAMES[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},
                                    {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const Named& named : NAMES) {
    if (equal_ignoring_case(zone, named.name)) return named.hours * 3600;
  }
  return std::nullopt;
}

// An RFC 822 / RFC 2822 date-time: "[Wed,] 12 Feb 1997 16:29:51 -0500".
std::optional<Time> parse_date(std::string_view text) {
  if (std::size_t comma = text.find(','); comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
  }
  std::vector<std::string_view> words;
  while (true) {
    text = trim(text);
    if (text.empty()) break;
    std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  if (words.size() != 5) return std::nullopt;

  static constexpr std::array<std::string_view, 12> MONTHS = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto month = std::find_if(MONTHS.begin(), MONTHS.end(), [&](std::string_view name) {
    return equal_ignoring_case(name, words[1]);
  });
  std::optional<int> day = words[0].size() <= 2 ? parse_number<int>(words[0]) : std::nullopt;
  std::optional<int> year = parse_number<int>(words[2]);
  int hour = 0, minute = 0, second = 0;
  std::optional<int> offset = parse_zone(words[4]);
  if (month == MONTHS.end() || !day || !year || !offset ||
      !parse_clock(words[3], hour, minute, second)) {
    return std::nullopt;
  }
  if (words[2].size() == 2) *year += *year < 50 ? 2000 : 1900;  // RFC 2822, section 4.3
  if (words[2].size() != 2 && words[2].size() != 4) return std::nullopt;
  const int month_number = static_cast<int>(month - MONTHS.begin()) + 1;
  try {
    return Time::utc(*year, month_number, *day, hour, minute, second) -
           Time::Span::from_seconds(static_cast<int64_t>(*offset));
  } catch (const ArgumentError&) {
    // A field outside its range ("31 Feb"): the date is no date, and a part
    // with such a parameter is still a part.
    return std::nullopt;
  }
}

}  // namespace

namespace Multipart {

void Headers::add(std::string name, std::string value) {
  entries_.push_back({std::move(name), std::move(value)});
}

std::optional<std::string_view> Headers::get(std::string_view name) const noexcept {
  for (const Entry& entry : entries_) {
    if (equal_ignoring_case(entry.name, name)) return entry.value;
  }
  return std::nullopt;
}

std::optional<std::string> parse_boundary(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  std::vector<Parameter> parameters = parse_parameters(content_type.substr(semicolon + 1));
  const Parameter* boundary = find_parameter(parameters, "boundary");
  if (boundary == nullptr || boundary->value.empty()) return std::nullopt;
  return boundary->value;
}

// The body, read in chunks into a buffer, and where the search for the next
// delimiter stands. Bytes before at_ are used up; the buffer is compacted as it
// is refilled, so it holds a chunk and the part of a delimiter that may straddle
// two chunks, or one part's headers.
class Parser::Reader {
 public:
  enum class State { Start, Part, Done };

  Reader(IO& body, std::string_view boundary)
      : body_(body), delimiter_("\r\n--" + std::string(boundary)) {}

  State state = State::Start;

  // Reads past the first delimiter and its line.
  void read_first_delimiter() {
    // The first delimiter may open the body, without the line end before it.
    const std::string_view dash_boundary = std::string_view(delimiter_).substr(2);
    if (fill(dash_boundary.size()) && view().starts_with(dash_boundary)) {
      at_ += dash_boundary.size();
    } else {
      skip_content();  // the preamble
      at_ += delimiter_.size();
    }
    read_delimiter_line(/*first=*/true);
  }

  // The headers of the part that starts here, and the search set up for its content.
  Headers read_headers() {
    Headers headers;
    std::size_t used = 0;
    while (true) {
      std::size_t line_end;
      // Bytes already searched are not searched again when more arrive.
      std::size_t from = 0;
      while ((line_end = view().find("\r\n", from)) == std::string_view::npos) {
        if (used + available() > MAX_HEADERS_SIZE) throw Error("part headers too large");
        from = available() > 0 ? available() - 1 : 0;
        // No delimiter can follow either: the body ended before the one that
        // closes this part.
        if (!read_more()) throw Error("EOF reading delimiter");
      }
      used += line_end + 2;
      if (used > MAX_HEADERS_SIZE) throw Error("part headers too large");
      std::string_view line = view().substr(0, line_end);
      if (line.empty()) {
        at_ += 2;
        break;
      }
      std::size_t colon = line.find(':');
      std::string_view name = colon == std::string_view::npos ? "" : trim(line.substr(0, colon));
      if (name.empty()) throw Error("invalid part header");
      headers.add(std::string(name), std::string(trim(line.substr(colon + 1))));
      at_ += line_end + 2;
    }
    scanned_ = at_;
    found_ = false;
    return headers;
  }

  // Up to buffer.size() bytes of the current part's content; 0 at its end.
  std::size_t read_content(std::span<char> buffer) {
    if (buffer.empty()) return 0;
    while (true) {
      // Bytes before `end` are content for certain.
      std::size_t end = found_ ? found_at_ : scanned_;
      if (end > at_ || found_) {
        std::size_t n = std::min(buffer.size(), end - at_);
        std::memcpy(buffer.data(), buffer_.data() + at_, n);
        at_ += n;
        return n;
      }
      search();
    }
  }

  // Skips the rest of the current part and the delimiter after it, and reads
  // the delimiter's line.
  void finish_part() {
    skip_content();
    at_ += delimiter_.size();
    found_ = false;
    read_delimiter_line(/*first=*/false);
  }

 private:
  [[nodiscard]] std::size_t available() const { return buffer_.size() - at_; }
  [[nodiscard]] std::string_view view() const { return std::string_view(buffer_).substr(at_); }

  // Appends what the body gives to the buffer; false at its end.
  bool read_more() {
    if (at_ > 0) {  // drop what is used up; the offsets move with it
      buffer_.erase(0, at_);
      scanned_ -= std::min(scanned_, at_);
      found_at_ -= std::min(found_at_, at_);
      at_ = 0;
    }
    const std::size_t size = buffer_.size();
    buffer_.resize(size + READ_CHUNK);
    std::size_t n = body_.read(std::span<char>(buffer_.data() + size, READ_CHUNK));
    buffer_.resize(size + n);
    return n > 0;
  }

  // True once `wanted` unread bytes are buffered; false when the body ends first.
  bool fill(std::size_t wanted) {
    while (available() < wanted) {
      if (!read_more()) return false;
    }
    return true;
  }

  // Moves the search for the delimiter on: finds it, or marks more bytes as
  // content, or reads more of the body.
  void search() {
    std::size_t at = buffer_.find(delimiter_, scanned_);
    if (at != std::string::npos) {
      found_ = true;
      found_at_ = at;
      return;
    }
    // A delimiter could still start in the last delimiter_.size() - 1 bytes.
    std::size_t tail = delimiter_.size() - 1;
    if (buffer_.size() > tail) scanned_ = std::max(scanned_, buffer_.size() - tail);
    if (scanned_ > at_) return;
    if (!read_more()) throw Error("EOF reading delimiter");
  }

  // Drops content up to the next delimiter, which it leaves unread.
  void skip_content() {
    scanned_ = std::max(scanned_, at_);
    while (!found_) {
      at_ = std::max(at_, scanned_);
      search();
    }
    at_ = found_at_;
  }

  // After "--boundary": "--" closes the body; otherwise blanks and tabs up to
  // the line end, after which a part begins.
  void read_delimiter_line(bool first) {
    if (!fill(2)) throw Error("EOF reading delimiter padding");
    if (view().starts_with("--")) {
      if (first) throw Error("no parts");
      state = State::Done;  // the epilogue is left unread
      return;
    }
    while (true) {
      if (!fill(1)) throw Error("EOF reading delimiter padding");
      const char c = buffer_[at_];
      if (blank(c)) {
        ++at_;
        continue;
      }
      if (c != '\r') throw Error("padding contained non-whitespace character");
      if (!fill(2)) throw Error("EOF reading delimiter padding");
      if (buffer_[at_ + 1] != '\n') throw Error("padding contained non-whitespace character");
      at_ += 2;
      state = State::Part;
      return;
    }
  }

  IO& body_;
  const std::string delimiter_;  // "\r\n--" + boundary
  std::string buffer_;
  std::size_t at_ = 0;
  // No delimiter starts before scanned_ (from at_ on); when found_, one starts at found_at_.
  std::size_t scanned_ = 0;
  bool found_ = false;
  std::size_t found_at_ = 0;
};

namespace {

// The content of the part being handled, read through the parser.
class Content final : public IO {
 public:
  explicit Content(std::function<std::size_t(std::span<char>)> read) : read_(std::move(read)) {}
  std::size_t read(std::span<char> buffer) override { return read_(buffer); }
  void write(std::string_view) override { throw Exception("Can't write to a multipart part"); }

 private:
  std::function<std::size_t(std::span<char>)> read_;
};

}  // namespace

Parser::Parser(IO& body, std::string_view boundary)
    : reader_(std::make_unique<Reader>(body, boundary)) {}

Parser::~Parser() = default;

bool Parser::has_next() {
  if (reader_->state == Reader::State::Start) {
    try {
      reader_->read_first_delimiter();
    } catch (...) {
      reader_->state = Reader::State::Done;
      throw;
    }
  }
  return reader_->state == Reader::State::Part;
}

void Parser::next(const std::function<void(const Headers& headers, IO& content)>& handler) {
  if (!has_next()) throw ArgumentError("No more parts");
  Reader& reader = *reader_;
  try {
    Headers headers = reader.read_headers();
    Content content([&reader](std::span<char> buffer) { return reader.read_content(buffer); });
    handler(headers, content);
    reader.finish_part();
  } catch (...) {
    reader.state = Reader::State::Done;
    throw;
  }
}

}  // namespace Multipart

namespace FormData {

ContentDisposition parse_content_disposition(std::string_view value) {
  std::size_t semicolon = std::min(value.find(';'), value.size());
  if (!equal_ignoring_case(trim(value.substr(0, semicolon)), "form-data")) {
    throw Error("Invalid Content-Disposition: not form-data");
  }
  std::vector<Parameter> parameters =
      parse_parameters(semicolon < value.size() ? value.substr(semicolon + 1) : "");
  const Parameter* name = find_parameter(parameters, "name");
  if (name == nullptr) throw Error("Invalid Content-Disposition: no name field");

  ContentDisposition disposition;
  disposition.name = name->value;
  if (const Parameter* filename = find_parameter(parameters, "filename")) {
    disposition.filename = filename->value;
  }
  auto date = [&](std::string_view parameter) -> std::optional<Time> {
    const Parameter* found = find_parameter(parameters, parameter);
    return found ? parse_date(found->value) : std::nullopt;
  };
  disposition.creation_time = date("creation-date");
  disposition.modification_time = date("modification-date");
  disposition.read_time = date("read-date");
  if (const Parameter* size = find_parameter(parameters, "size")) {
    disposition.size = parse_number<std::uint64_t>(size->value);
  }
  return disposition;
}

void parse(std::optional<std::string_view> content_type, IO* body,
           const std::function<void(Part& part)>& handler) {
  if (body == nullptr) throw Error("Cannot extract form-data from HTTP request: body is empty");
  std::optional<std::string> boundary =
      content_type ? Multipart::parse_boundary(*content_type) : std::nullopt;
  if (!boundary) {
    throw Error(
        "Cannot extract form-data from HTTP request: could not find boundary in Content-Type");
  }
  Multipart::Parser parser(*body, *boundary);
  while (parser.has_next()) {
    parser.next([&](const Multipart::Headers& headers, IO& content) {
      std::optional<std::string_view> disposition = headers.get("Content-Disposition");
      if (!disposition) throw Error("Failed to parse form-data: Content-Disposition not found");
      Part part(headers, content, parse_content_disposition(*disposition));
      handler(part);
    });
  }
}

}  // namespace FormData
}  // namespace HTTP
