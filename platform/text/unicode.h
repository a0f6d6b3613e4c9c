// Unicode operations on UTF-8 text, through ICU.
//
//   upcase("straße");     // "STRASSE": one character may become several
//   char_count("ß€");     // 2
//
// The mapping is ICU's full, locale-independent (root) upper-case mapping.
// Invalid UTF-8 neither throws nor loses bytes: each byte that is not part of a
// valid sequence is copied unchanged by upcase() and counts as one character in
// char_count(), the same bytes that the quoted form shows as \xHH.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` with every character mapped to its upper case. Throws ArgumentError
// "Text too long to upcase" beyond 715 827 882 bytes (ICU's 32-bit lengths).
[[nodiscard]] std::string upcase(std::string_view text);

// The number of characters (code points) in `text`.
[[nodiscard]] std::size_t char_count(std::string_view text);
