#include "platform/text/html.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlEscape, ReplacesTheNineteenCharacters) {
  struct Row {
    std::string_view text;
    std::string_view escaped;
  };
  const Row rows[] = {
      {"!", "&#33;"},
      {"\"", "&quot;"},
      {"$", "&#36;"},
      {"%", "&#37;"},
      {"&", "&amp;"},
      {"'", "&#39;"},
      {"(", "&#40;"},
      {")", "&#41;"},
      {"+", "&#43;"},
      {"<", "&lt;"},
      {"=", "&#61;"},
      {">", "&gt;"},
      {"@", "&#64;"},
      {"[", "&#91;"},
      {"]", "&#93;"},
      {"`", "&#96;"},
      {"{", "&#123;"},
      {"}", "&#125;"},
      {"\xC2\xA0", "&nbsp;"},
      {"", ""},
      {"plain text, #1 * 2 - 3 / 4 ; : ? ~ ^ | \\ _ . \t\n",
       "plain text, #1 * 2 - 3 / 4 ; : ? ~ ^ | \\ _ . \t\n"},
      {"<a href='x'>", "&lt;a href&#61;&#39;x&#39;&gt;"},
      {"&amp;", "&amp;amp;"},  // escaping is not idempotent, on purpose
      {"caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC",
       "caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC"},  // other C2 characters stay
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "a&nbsp;&nbsp;b"},
      {"\xC2", "\xC2"},  // a stray lead byte at the end is copied
      {"\xC2<", "\xC2&lt;"},
      {"\xA0\xFF", "\xA0\xFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.escaped);
    EXPECT_EQ(html_escape(row.text), row.escaped);
  }
}

// Long texts are scanned in blocks: every byte, at every place in a block,
// must still be found or passed over exactly as in a short text.
TEST(HtmlEscape, EveryByteAtEveryPlaceOfALongText) {
  const std::string replaced = "!\"$%&'()+<=>@[]`{}";
  for (int byte = 0; byte < 256; ++byte) {
    const std::string character(1, static_cast<char>(byte));
    const std::string expected =
        replaced.find(character) == std::string::npos ? character : html_escape(character);
    for (std::size_t place = 0; place < 40; ++place) {
      const std::string before(place, 'a');
      const std::string after(40 - place, 'z');
      ASSERT_EQ(html_escape(before + character + after), before + expected + after)
          << "byte " << byte << " at " << place;
    }
  }
  const std::string spaces = std::string(31, 'a') + "\xC2\xA0" + std::string(20, 'b');
  EXPECT_EQ(html_escape(spaces), std::string(31, 'a') + "&nbsp;" + std::string(20, 'b'));
}

TEST(HtmlEscape, AppendKeepsWhatIsThere) {
  std::string out = "<pre>";
  append_html_escape(out, "1 < 2");
  EXPECT_EQ(out, "<pre>1 &lt; 2");
}

}  // namespace
