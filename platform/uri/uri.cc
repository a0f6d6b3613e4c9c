/*
 * Cuts a URI text into views from left to right: scheme, authority, then fragment and query off
 * the end, with the remainder as path or opaque part. Helpers that can fail get the start of their
 * piece within the whole text, so that fail() reports positions counted from its first byte. The
 * percent coders stand apart, and parsing does not call them.
 */
#include "platform/uri/uri.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::string_view AUTHORITY_END = "/?#";

// Plain comparisons keep the result independent of the locale and defined for bytes above 0x7F,
// which may be negative as char.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986 section 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool valid_scheme(std::string_view text) {
  if (text.empty() || !ascii_letter(text.front())) return false;
  for (char c : text) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_percent(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the run up to the next byte that needs a look, in one append.
    std::size_t special = i;
    while (special < text.size() && text[special] != '%' &&
           !(plus_is_blank && text[special] == '+')) {
      ++special;
    }
    out.append(text.data() + i, special - i);
    if (special == text.size()) break;
    i = special;
    // The scan stops at "+" only when plus_is_blank is set, so the flag needs no second test here.
    if (text[i] == '+') {
      out.push_back(' ');
      ++i;
      continue;
    }
    // Both digits must lie inside the text: for "%4" the sum i + 2 equals the size, so the "%"
    // counts as plain. The second digit is read only after a valid first.
    int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    // Just the "%" is copied and the scan resumes behind it, so "%%41" gives "%A".
    if (low < 0) {
      out.push_back('%');
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return out;
}

bool unreserved(unsigned char c) {
  return ascii_letter(static_cast<char>(c)) || ascii_digit(static_cast<char>(c)) || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string encode_percent(std::string_view text, bool keep_slash) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte) || (keep_slash && c == '/')) {
      out.push_back(c);
      continue;
    }
    // The unsigned byte keeps the shifted index within 0 to 15: 0xC3 picks the digits at 12 and 3,
    // giving "%C3".
    out.push_back('%');
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 0x0F]);
  }
  return out;
}

[[noreturn]] void fail(std::string_view what, std::size_t position) {
  throw URI::Error("Invalid URI: bad " + std::string(what) + " at character " +
                   std::to_string(position));
}

// The port text starts at `start` of the whole text; an empty one means no port.
std::optional<std::string> read_port(std::string_view port, std::size_t start) {
  // The digits stay text, so a long port cannot overflow a number.
  for (std::size_t i = 0; i < port.size(); ++i) {
    if (!ascii_digit(port[i])) fail("port", start + i);
  }
  if (port.empty()) return std::nullopt;
  return std::string(port);
}

struct HostPort {
  std::string host;
  std::optional<std::string> port;
};

// `authority` starts at `start` of the whole text. A userinfo cannot hold "@"
// unencoded, so the host begins after the last one.
HostPort read_authority(std::string_view authority, std::size_t start) {
  std::size_t at = authority.rfind('@');
  std::size_t host_start = at == std::string_view::npos ? 0 : at + 1;
  std::string_view rest = authority.substr(host_start);
  std::size_t offset = start + host_start;
  std::size_t host_end;
  // The colons of "[::1]" belong to the host, so here the port is looked for after the "]".
  if (!rest.empty() && rest.front() == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) fail("host", offset);
    host_end = close + 1;
    if (host_end < rest.size() && rest[host_end] != ':') fail("host", offset + host_end);
  } else {
    // Without a ":" find() gives npos, the largest size, and min() turns it into the end.
    host_end = std::min(rest.find(':'), rest.size());
    std::size_t bracket = rest.substr(0, host_end).find_first_of("[]");
    if (bracket != std::string_view::npos) fail("host", offset + bracket);
  }
  HostPort result{std::string(rest.substr(0, host_end)), std::nullopt};
  if (host_end < rest.size()) {
    result.port = read_port(rest.substr(host_end + 1), offset + host_end + 1);
  }
  return result;
}

}  // namespace

URI URI::parse(std::string_view text) {
  URI uri;
  std::size_t position = 0;
  // A ":" can end a scheme only if no "/", "?" or "#" comes earlier; "a/b:c" is therefore all
  // path.
  std::size_t colon = text.find_first_of(":/?#");
  if (colon != std::string_view::npos && text[colon] == ':' &&
      valid_scheme(text.substr(0, colon))) {
    uri.scheme_ = std::string(text.substr(0, colon));
    position = colon + 1;
  }
  std::string_view rest = text.substr(position);
  if (rest.starts_with("//")) {
    std::size_t end = std::min(rest.find_first_of(AUTHORITY_END, 2), rest.size());
    HostPort authority = read_authority(rest.substr(2, end - 2), position + 2);
    uri.host_ = std::move(authority.host);
    uri.port_ = std::move(authority.port);
    position += end;
    rest = text.substr(position);
  }
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    uri.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    uri.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // "mailto:a@b" or "sqlite3:shop.db": no hierarchy below the scheme.
  if (uri.scheme_ && !uri.host_ && !rest.empty() && rest.front() != '/') {
    uri.opaque_ = std::string(rest);
  } else {
    uri.path_ = std::string(rest);
  }
  return uri;
}

std::string URI::decode(std::string_view text) { return decode_percent(text, false); }

std::string URI::decode_www_form_component(std::string_view text) {
  return decode_percent(text, true);
}

std::string URI::encode_path(std::string_view text) { return encode_percent(text, true); }

std::string URI::encode_component(std::string_view text) { return encode_percent(text, false); }
