#include "platform/text/html.h"

#include <array>

#include "platform/text/output.h"

namespace {

// The replacement of each byte that has one; the no-break space is the byte
// pair C2 A0, so C2 is only a candidate and is checked with its follower.
constexpr std::array<std::string_view, 256> REPLACEMENTS = [] {
  std::array<std::string_view, 256> table{};
  table['!'] = "&#33;";
  table['"'] = "&quot;";
  table['$'] = "&#36;";
  table['%'] = "&#37;";
  table['&'] = "&amp;";
  table['\''] = "&#39;";
  table['('] = "&#40;";
  table[')'] = "&#41;";
  table['+'] = "&#43;";
  table['<'] = "&lt;";
  table['='] = "&#61;";
  table['>'] = "&gt;";
  table['@'] = "&#64;";
  table['['] = "&#91;";
  table[']'] = "&#93;";
  table['`'] = "&#96;";
  table['{'] = "&#123;";
  table['}'] = "&#125;";
  table[0xC2] = "&nbsp;";
  return table;
}();

constexpr ByteSet STOPS = [] {
  ByteSet stops{};
  for (int c = 0; c < 256; ++c) stops[c] = !REPLACEMENTS[c].empty();
  return stops;
}();

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  append_html_escape(out, text);
  return out;
}

void append_html_escape(std::string& out, std::string_view text) {
  Output output(out, text.size() + text.size() / 8);
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* cursor = begin;
  while (cursor < end) {
    const unsigned char* run = cursor;
    cursor = find_stop(cursor, end, STOPS, [](Bytes16 b) {
      // "!" to ")" without "#", and "<" to ">", as ranges: unsigned lanes wrap.
      return ((static_cast<Bytes16>(b - '!') <= 8) & (b != '#')) |
             (static_cast<Bytes16>(b - '<') <= 2) | (b == '+') | (b == '@') | (b == '[') |
             (b == ']') | (b == '`') | (b == '{') | (b == '}') | (b == 0xC2);
    });
    if (cursor < end && *cursor == 0xC2 && (cursor + 1 == end || cursor[1] != 0xA0)) {
      ++cursor;  // another character starting with C2, or a stray byte: copied
      output.write(run, cursor - run);
      continue;
    }
    output.write(run, cursor - run);
    if (cursor == end) break;
    const std::string_view replacement = REPLACEMENTS[*cursor];
    output.write(replacement.data(), replacement.size());
    cursor += *cursor == 0xC2 ? 2 : 1;
  }
}
