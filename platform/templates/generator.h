// Turns a page template (a ".weft" file) into C++ code that appends the page's
// text to a std::string. The build runs it through `templates_generate` (see
// add_page_templates() in templates.cmake); nothing is read or interpreted when
// the program runs.
//
// A template is literal text with tags between "[[" and "]]":
//
//   [[params std::string_view title, std::string_view path]]
//   <h2>[[= title]]</h2>
//   [[for const auto& item : items]]
//   <li [[if item.path == path]]class="active"[[else]]class="plain"[[end]]>
//   [[end]]
//
//   [[= expression]]          appends the expression's text (anything that
//                             converts to std::string_view), unescaped
//   [[if condition]] ... [[else]] ... [[end]]
//   [[for declaration : range]] ... [[end]]
//   [[params parameter list]] the generated function's parameters after `out`
//   [[include "header.h"]]    a header the expressions or parameters need
//   [[# comment]]             writes nothing
//   [[[                       writes "[[" (the only escape)
//
// Everything else, line ends and blanks included, is copied byte for byte: a
// template that must not end with a line end is a file without a final one.
// A line that holds nothing but one tag other than "[[=" (and blanks) writes
// nothing at all, so control tags can stand on lines of their own.
//
// Limits: an expression cannot contain "]]"; the parameter `out` is taken; the
// file name without its extension must be a C++ identifier.
#pragma once

#include <string>
#include <string_view>

#include "platform/exception.h"

namespace Templates {

// A template that cannot be turned into code. The message reads
// "FILE:LINE: error: DETAIL", which editors and build logs link to the line.
class SyntaxError final : public Exception {
 public:
  SyntaxError(std::string_view file, int line, std::string_view detail);
  std::string_view class_name() const noexcept override { return "Templates::SyntaxError"; }
  [[nodiscard]] int line() const noexcept { return line_; }

 private:
  int line_;
};

// What to generate for one template.
struct Unit {
  // The template's path as errors and `#line` directives name it.
  std::string file;
  // The namespace of the generated function ("Vellamy::Views"); may be empty.
  std::string name_space;
  // The name of the generated function.
  std::string function;
  // How the generated source includes the generated header ("vellamy/src/views/home.h").
  std::string header_include;
};

struct GeneratedCode {
  std::string header;
  std::string source;
};

// The header declaring and the source defining
//   void FUNCTION(std::string& out, PARAMS);
// which appends the page text to `out`. Throws SyntaxError, naming the line,
// for an unclosed or unknown tag, an empty expression or condition, an "else"
// or "end" without its "if", a block still open at the end of the text, a
// misplaced "params" or "include", or a function name that is no identifier.
[[nodiscard]] GeneratedCode generate(std::string_view text, const Unit& unit);

// `bytes` as the inside of a C++ string literal: quotes, backslashes, "??" and
// every byte outside printable ASCII escaped (octal, three digits, so that a
// following digit cannot join the escape).
[[nodiscard]] std::string cpp_literal_body(std::string_view bytes);

}  // namespace Templates
