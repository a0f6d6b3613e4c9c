// A URI split into its parts after the generic syntax of RFC 3986, and the
// percent-encoding of its texts. The database layer opens databases from URIs,
// the framework decodes request paths and URL parameters and encodes redirect
// targets with it:
//
//   URI uri = URI::parse("sqlite3://../harrowel.db?max_pool_size=3#x");
//   uri.scheme();     // "sqlite3"
//   uri.host();       // ".."
//   uri.path();       // "/harrowel.db"
//   uri.query();      // "max_pool_size=3"
//   uri.fragment();   // "x"
//   URI::parse("sqlite3:shop.db").opaque();   // "shop.db"
//   URI::decode("%41b+c");                    // "Ab+c"
//   URI::encode_path("/a b/ü");               // "/a%20b/%C3%BC"
//
// Parsing keeps every part as written: nothing is decoded, normalised or
// case-folded (a scheme in capitals stays in capitals). It is lenient about the
// characters inside the parts, as a reader of URIs typed by people must be; it
// fails only where the parts cannot be told apart: a port that is not made of
// digits, and brackets in the host that do not enclose it. Texts are bytes; positions
// count bytes from 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"

class URI {
 public:
  // A text that is not a URI. Left behind: nothing, parse() returns no value.
  class Error final : public Exception {
   public:
    using Exception::Exception;
    std::string_view class_name() const noexcept override { return "URI::Error"; }
  };

  // The parts of `text`, read as a URI reference of RFC 3986: an optional scheme
  // and ":", an optional "//" and authority ([userinfo "@"] host [":" port]), a
  // path, then optionally "?" and a query and "#" and a fragment. A scheme is a
  // letter followed by letters, digits, "+", "-" and "."; without one the text
  // is a relative reference. A userinfo is skipped. After a scheme and no
  // authority, a path that does not start with "/" is the opaque part instead.
  // Throws Error "Invalid URI: bad port at character N", N being the position of
  // the first character after the port's ":" that is not a digit (a port is any
  // run of digits, as RFC 3986 has it, so "h:65536" is no error); and Error "Invalid URI:
  // bad host at character N" for an unmatched "[" or "]" in the host, or text
  // between a "]" and the port's ":".
  [[nodiscard]] static URI parse(std::string_view text);

  // Before the first ":", as written; absent for a relative reference.
  [[nodiscard]] const std::optional<std::string>& scheme() const noexcept { return scheme_; }
  // Absent without an authority; may be empty ("sqlite3:///a.db"). An IP literal
  // keeps its brackets.
  [[nodiscard]] const std::optional<std::string>& host() const noexcept { return host_; }
  // The port's digits as written ("0080"); absent when the authority has none
  // or an empty one ("http://h:/").
  [[nodiscard]] const std::optional<std::string>& port() const noexcept { return port_; }
  // Always present, empty when the text has none or has an opaque part instead.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // Present only for "scheme:" followed by a non-empty path without a leading "/".
  [[nodiscard]] const std::optional<std::string>& opaque() const noexcept { return opaque_; }
  // After the first "?" up to "#"; present but empty for a bare "?".
  [[nodiscard]] const std::optional<std::string>& query() const noexcept { return query_; }
  // After the first "#".
  [[nodiscard]] const std::optional<std::string>& fragment() const noexcept { return fragment_; }

  // `text` with each "%" followed by two hexadecimal digits replaced by that
  // byte. "+" stays "+"; a "%" without two hexadecimal digits stays as it is.
  // Never throws (beyond allocation).
  [[nodiscard]] static std::string decode(std::string_view text);
  // Like decode(), but "+" becomes a blank: a field of a URL-encoded form.
  [[nodiscard]] static std::string decode_www_form_component(std::string_view text);
  // `text` with every byte other than an ASCII letter, a digit, "-", ".", "_",
  // "~" and "/" written as "%" and two upper-case hexadecimal digits.
  [[nodiscard]] static std::string encode_path(std::string_view text);
  // Like encode_path(), but "/" is encoded too: one path segment or form value.
  [[nodiscard]] static std::string encode_component(std::string_view text);

 private:
  URI() = default;

  std::optional<std::string> scheme_;
  std::optional<std::string> host_;
  std::optional<std::string> port_;
  std::string path_;
  std::optional<std::string> opaque_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};
