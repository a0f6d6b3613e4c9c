// The quoted form of a text: how a text is shown in a debug line, a map's text
// form or a KeyError message. It always stays on one line:
//
//   inspect("Tobin \"T\" Varellow");   // "\"Tobin \\\"T\\\" Varellow\""
//   inspect("a\tb#{c}");               // "\"a\\tb\\#{c}\""
//
// Between two double quotes the text is copied with these replacements:
//   "  -> \"          \  -> \\          "#{" -> \#{   (a lone "#" stays)
//   backspace, escape, form feed, line feed, carriage return, tab, vertical tab
//      -> \b \e \f \n \r \t \v
//   any other code point below U+0020, and U+007F to U+009F -> \u and four
//      lower-case hex digits (\u0000, \u007f, \u0085)
//   each byte that is not part of a valid UTF-8 sequence -> \x and two
//      upper-case hex digits (\xFF); overlong forms, surrogates and code
//      points above U+10FFFF count as invalid
//   every other character, letters outside ASCII included, unchanged.
#pragma once

#include <string>
#include <string_view>

// The quoted form of `text`.
[[nodiscard]] std::string inspect(std::string_view text);

// Appends the quoted form of `text` to `out`.
void append_inspect(std::string& out, std::string_view text);
