// Arbitrary bytes through the URI parser and the percent-coding. A text either
// parses or fails with URI::Error naming a character inside it; the parts of a
// parsed text, written back as a URI, parse to the same parts; and encoding any
// text, then decoding it, gives the text back. Any breach aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uri/uri.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = "") {
  // The detail is a view that need not end in NUL, so "%.*s" prints it by its length, which printf
  // takes as an int.
  std::fprintf(stderr, "uri_fuzzer: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

std::optional<URI> parse(std::string_view text) {
  try {
    return URI::parse(text);
  } catch (const URI::Error& error) {
    std::string_view message = error.what();
    // The text after the matching prefix is read as the position: "Invalid URI: bad port at
    // character 7" gives 7. A message with neither prefix falls out of the loop and aborts.
    for (std::string_view prefix :
         {"Invalid URI: bad port at character ", "Invalid URI: bad host at character "}) {
      if (message.substr(0, prefix.size()) != prefix) continue;
      std::size_t position = std::stoul(std::string(message.substr(prefix.size())));
      // A position equal to the size is already outside, so an empty text can never fail to parse
      // with an acceptable position.
      if (position >= text.size()) fail("an error position outside the text", message);
      return std::nullopt;
    }
    fail("an unexpected error message", message);
  }
}

// Joins the parts with their delimiters, in URI order. The port is written only under a host, and
// an opaque part takes the place of the path, so scheme "mailto" with opaque "a@b" gives
// "mailto:a@b".
std::string written(const URI& uri) {
  std::string text;
  if (uri.scheme()) text += *uri.scheme() + ":";
  if (uri.host()) {
    text += "//" + *uri.host();
    if (uri.port()) text += ":" + *uri.port();
  }
  text += uri.opaque() ? *uri.opaque() : uri.path();
  if (uri.query()) text += "?" + *uri.query();
  if (uri.fragment()) text += "#" + *uri.fragment();
  return text;
}

bool same_parts(const URI& a, const URI& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() &&
         a.path() == b.path() && a.opaque() == b.opaque() && a.query() == b.query() &&
         a.fragment() == b.fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A text that does not parse skips the round trip, but the coding checks below run on every
  // input.
  if (std::optional<URI> uri = parse(text)) {
    if (uri->port() && uri->port()->find_first_not_of("0123456789") != std::string::npos) {
      fail("a port that is not digits", *uri->port());
    }
    std::string again = written(*uri);
    std::optional<URI> reparsed = parse(again);
    if (!reparsed) fail("the parts written back do not parse", again);
    if (!same_parts(*uri, *reparsed)) fail("the parts written back parse differently", again);
  }
  if (URI::decode(URI::encode_path(text)) != text) fail("encode_path() does not decode back");
  if (URI::decode(URI::encode_component(text)) != text)
    fail("encode_component() does not decode back");
  // Form decoding reads "+" as a space, so this holds only if a literal plus is escaped: "1+1" has
  // to travel as "1%2B1".
  if (URI::decode_www_form_component(URI::encode_component(text)) != text) {
    fail("encode_component() does not decode back as form data");
  }
  if (URI::encode_component(text).find_first_of("/?#&=+ ") != std::string::npos) {
    fail("encode_component() leaves a delimiter");
  }
  return 0;
}
