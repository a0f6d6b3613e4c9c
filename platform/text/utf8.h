// Internal to platform/text/.
// The one UTF-8 reader of the text module, so that the quoted form, upcase and
// char_count agree on which bytes are invalid.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UTF8 {

// One decoded character: its code point and its length in bytes. A length of 0
// means the bytes at that place are not a valid sequence.
struct Char {
  char32_t code_point;
  std::size_t length;
};

// The character that starts at `bytes`, reading no further than `end`
// (bytes < end). A valid sequence is the shortest form of a code point up to
// U+10FFFF that is not a surrogate; anything else gives length 0.
inline Char decode(const unsigned char* bytes, const unsigned char* end) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {lead, 1};
  const std::size_t available = static_cast<std::size_t>(end - bytes);
  auto continuation = [&](std::size_t i) { return (bytes[i] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (available < 2 || !continuation(1)) return {0, 0};
    return {static_cast<char32_t>((lead & 0x1F) << 6 | (bytes[1] & 0x3F)), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (available < 3 || !continuation(1) || !continuation(2)) return {0, 0};
    const char32_t code = (lead & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {code, 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (available < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return {0, 0};
    const char32_t code =
        (lead & 0x07) << 18 | (bytes[1] & 0x3F) << 12 | (bytes[2] & 0x3F) << 6 | (bytes[3] & 0x3F);
    if (code < 0x10000 || code > 0x10FFFF) return {0, 0};
    return {code, 4};
  }
  return {0, 0};
}

}  // namespace UTF8
