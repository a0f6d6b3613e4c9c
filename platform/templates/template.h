// What the code generated from page templates calls when the page is built (see
// generator.h for the template syntax). A page is built into a std::string,
// the text builder: each generated function appends to the one it is given.
//
//   std::string view;
//   Vellamy::Views::home(view, "Your app's home page");
//
// Insertions are copied as they are: nothing is HTML-escaped.
#pragma once

#include <string>
#include <string_view>

namespace Templates {

// Appends the text of one "[[= expression]]".
inline void append(std::string& out, std::string_view text) { out.append(text); }

}  // namespace Templates
