/*
 * Builds the quoted form in one pass that alternates between copying a run of plain ASCII and
 * handling the one character that ended it. That character is tried as "#", then as a one-letter
 * escape, then as another ASCII control, and last as UTF-8.
 */
#include "platform/text/inspect.h"

#include <array>
#include <cstdint>

#include "platform/text/output.h"
#include "platform/text/utf8.h"

namespace {

// Bytes that end a run of plain ASCII: controls, '"', '\\', '#', DEL and every
// byte of a multi-byte sequence (those are decoded one character at a time).
constexpr ByteSet STOPS = [] {
  ByteSet stops{};
  for (int c = 0; c < 256; ++c)
    stops[c] = c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '#';
  return stops;
}();

constexpr char HEX_LOWER[] = "0123456789abcdef";
constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// The letter of a one-letter escape, or 0.
constexpr char short_escape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case 0x1B:
      return 'e';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

// Only the last two digits vary, so the code point must be below U+0100; the callers pass at most
// U+009F.
void write_unicode_escape(Output& out, char32_t code_point) {
  const char escape[] = {
      '\\', 'u', '0', '0', HEX_LOWER[(code_point >> 4) & 0xF], HEX_LOWER[code_point & 0xF]};
  out.write(escape, sizeof escape);
}

void write_byte_escape(Output& out, unsigned char byte) {
  const char escape[] = {'\\', 'x', HEX_UPPER[byte >> 4], HEX_UPPER[byte & 0xF]};
  out.write(escape, sizeof escape);
}

}  // namespace

std::string inspect(std::string_view text) {
  std::string out;
  append_inspect(out, text);
  return out;
}

void append_inspect(std::string& out, std::string_view text) {
  Output output(out, text.size() + text.size() / 8 + 2);
  output.put('"');
  // Unsigned bytes keep values from 0x80 up above 0x7F in the comparisons, where a signed char
  // would be negative.
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* cursor = begin;
  while (cursor < end) {
    const unsigned char* run = cursor;
    // The block test must name the same bytes as STOPS, so a change to one belongs in both.
    cursor = find_stop(cursor, end, STOPS, [](Bytes16 b) {
      return (b < 0x20) | (b >= 0x7F) | (b == '"') | (b == '\\') | (b == '#');
    });
    // The run is empty when two stops are adjacent.
    output.write(run, cursor - run);
    if (cursor == end) break;

    const unsigned char c = *cursor;
    if (c == '#') {
      // In "##{" the first "#" is copied alone and the second is escaped together with its brace.
      const bool interpolation = cursor + 1 < end && cursor[1] == '{';
      output.write(interpolation ? "\\#{" : "#", interpolation ? 3 : 1);
      cursor += interpolation ? 2 : 1;
      continue;
    }
    if (const char letter = short_escape(c)) {
      const char escape[] = {'\\', letter};
      output.write(escape, sizeof escape);
      ++cursor;
      continue;
    }
    if (c < 0x80) {  // the other controls and DEL
      write_unicode_escape(output, c);
      ++cursor;
      continue;
    }
    // A failed decode uses up one byte only, so E2 82 "A" gives \xE2, then \x82, and the "A"
    // survives as plain text.
    const UTF8::Char decoded = UTF8::decode(cursor, end);
    if (decoded.length == 0) {
      write_byte_escape(output, c);
      ++cursor;
      continue;
    }
    if (decoded.code_point <= 0x9F) {
      write_unicode_escape(output, decoded.code_point);
    } else {
      output.write(cursor, decoded.length);
    }
    cursor += decoded.length;
  }
  output.put('"');
}
