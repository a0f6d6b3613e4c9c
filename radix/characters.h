// Internal to radix/.
// Keys and paths are compared one decoded character at a time while every position
// stays a byte offset. A valid UTF-8 sequence is one character; any other byte is a
// character of its own, so two characters are equal exactly when their bytes are,
// and walking two texts in step never leaves either reader inside a character.
// Below the character comparisons stand the tests on keys that adding and finding
// share: markers, segment lengths and whether two keys begin alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Radix::Characters {

// Byte length of the character that starts at `at` (at < text.size()). Kept out of
// line: most texts are ASCII, and the callers' ASCII paths should stay small.
[[nodiscard, gnu::noinline]] inline std::size_t width(std::string_view text,
                                                      std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

// Whether `a` at `i` and `b` at `j` hold the same character; stores its width.
[[nodiscard]] inline bool same(std::string_view a, std::size_t i, std::string_view b, std::size_t j,
                               std::size_t& char_width) noexcept {
  if (static_cast<unsigned char>(a[i]) < 0x80) {  // the common case: ASCII
    char_width = 1;
    return a[i] == b[j];
  }
  char_width = width(a, i);
  return char_width == width(b, j) && std::memcmp(a.data() + i, b.data() + j, char_width) == 0;
}

// How many bytes from `i` in `a` and from `j` in `b`, at most `limit`, agree in
// whole characters: a difference inside a multi-byte character stops the count at
// that character's start.
[[gnu::noinline]] inline std::size_t agreeing_from(std::string_view a, std::size_t i,
                                                   std::string_view b, std::size_t j,
                                                   std::size_t limit, std::size_t at) noexcept {
  const auto* x = reinterpret_cast<const unsigned char*>(a.data() + i);
  const auto* y = reinterpret_cast<const unsigned char*>(b.data() + j);
  std::size_t char_width = 0;
  while (at < limit) {
    if (x[at] < 0x80) {
      if (x[at] != y[at]) return at;
      ++at;
      continue;
    }
    if (!same(a, i + at, b, j + at, char_width)) return at;
    at += char_width;
  }
  return std::min(at, limit);
}

// The ASCII run is compared here, inline; the first other byte hands over to the
// character-wise walk above.
[[nodiscard]] inline std::size_t agreeing(std::string_view a, std::size_t i, std::string_view b,
                                          std::size_t j, std::size_t limit) noexcept {
  const auto* x = reinterpret_cast<const unsigned char*>(a.data() + i);
  const auto* y = reinterpret_cast<const unsigned char*>(b.data() + j);
  std::size_t at = 0;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
  for (std::uint64_t u, v; at + 8 <= limit; at += 8) {  // eight ASCII bytes at a time
    std::memcpy(&u, x + at, 8);
    std::memcpy(&v, y + at, 8);
    if (u != v || (u & HIGH_BITS) != 0) break;
  }
  while (at < limit && x[at] == y[at] && x[at] < 0x80) ++at;
  if (at == limit || (x[at] < 0x80 && y[at] < 0x80)) return at;
  return agreeing_from(a, i, b, j, limit, at);
}

// Whether the `length` bytes at `a` and at `b` are equal. Where one side is ASCII,
// equal bytes are equal characters, which is what lets a lookup use this on keys
// without other bytes. Short runs are what paths are made of, so they are compared
// with a few overlapping loads inside the two ranges rather than by a call.
[[nodiscard]] inline bool same_bytes(const char* a, const char* b, std::size_t length) noexcept {
  const auto load8 = [](const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
  };
  const auto load2 = [](const char* at) {
    std::uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  };
  const auto load4 = [](const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  };
  if (length >= 8) {
    for (; length > 8; a += 8, b += 8, length -= 8) {
      if (load8(a) != load8(b)) return false;
    }
    return load8(a + length - 8) == load8(b + length - 8);
  }
  if (length >= 4) return load4(a) == load4(b) && load4(a + length - 4) == load4(b + length - 4);
  if (length >= 2) return load2(a) == load2(b) && load2(a + length - 2) == load2(b + length - 2);
  return length == 0 || a[0] == b[0];
}

// Byte length of the longest common beginning of `a` and `b`, in whole characters.
[[nodiscard]] inline std::size_t common_prefix(std::string_view a, std::string_view b) noexcept {
  return agreeing(a, 0, b, 0, std::min(a.size(), b.size()));
}

// Whether both texts begin with the same character; two empty texts do.
[[nodiscard]] inline bool begin_alike(std::string_view a, std::string_view b) noexcept {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  std::size_t char_width = 0;
  return same(a, 0, b, 0, char_width);
}

}  // namespace Radix::Characters

namespace Radix {

// True for the marker characters "/", ":" and "*".
[[nodiscard]] constexpr bool check_markers(char c) noexcept {
  return c == '/' || c == ':' || c == '*';
}

// Bytes from `at` up to, not including, the next "/" of `text` or its end: the
// length of a named segment, its ":" included when `at` stands on it.
[[nodiscard]] inline std::size_t detect_param_size(std::string_view text, std::size_t at) noexcept {
  // Segments are short, so a plain scan is cheaper than a call to memchr.
  std::size_t end = at;
  while (end < text.size() && text[end] != '/') ++end;
  return end - at;
}

// Whether two keys that both begin with ":" name the same segment: the new key's
// first segment must be used up without a difference; the existing one may go on.
[[nodiscard]] inline bool same_key(std::string_view new_key, std::string_view existing) noexcept {
  std::size_t at = 0;
  std::size_t width = 0;
  while (at < new_key.size() && at < existing.size() && new_key[at] != '/' && existing[at] != '/') {
    if (!Characters::same(new_key, at, existing, at, width)) return false;
    at += width;
  }
  return at == new_key.size() || new_key[at] == '/';
}

// Whether a child's key agrees with the path's leading literal text: true for the
// empty key; for a key that begins with a marker, when the path begins with the same
// character; otherwise when the key's leading run of non-markers is a leading part
// of the path's.
[[nodiscard]] inline bool shared_key(std::string_view path, std::string_view key) noexcept {
  if (!key.empty() && check_markers(key[0])) return !path.empty() && path[0] == key[0];
  const std::size_t run = std::min(key.find_first_of("/:*"), key.size());
  // A marker in the path inside that run differs from the key's byte there.
  return path.size() >= run && Characters::agreeing(path, 0, key, 0, run) == run;
}

}  // namespace Radix
