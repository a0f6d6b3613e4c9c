/*
 * Turns form text into an ordered list of decoded pairs and answers lookups by walking it. parse()
 * splits before it decodes, so an encoded "&" or "=" stays inside its name or value. The
 * single-value lookups share first() and so agree on the earliest pair.
 */
#include "platform/form/params.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/text/inspect.h"
#include "platform/uri/uri.h"

namespace HTTP {

Params Params::parse(std::string_view text) {
  Params params;
  // One more than the number of "&" is the most pairs there can be, so the vector never regrows.
  params.pairs_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1);
  while (!text.empty()) {
    std::size_t amp = std::min(text.find('&'), text.size());
    std::string_view piece = text.substr(0, amp);
    // Without a further "&", amp is the text's size and amp + 1 would pass its end.
    text.remove_prefix(std::min(amp + 1, text.size()));
    if (piece.empty()) continue;
    std::size_t equals = piece.find('=');
    std::string_view name = piece.substr(0, equals);
    // The test is needed because npos + 1 wraps to 0, which would make the whole piece the value.
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    params.pairs_.emplace_back(URI::decode_www_form_component(name),
                               URI::decode_www_form_component(value));
  }
  return params;
}

Params::const_iterator Params::first(std::string_view name) const {
  return std::find_if(pairs_.begin(), pairs_.end(),
                      [name](const Pair& pair) { return pair.first == name; });
}

std::optional<std::string_view> Params::find(std::string_view name) const {
  auto pair = first(name);
  if (pair == pairs_.end()) return std::nullopt;
  return pair->second;
}

const std::string& Params::operator[](std::string_view name) const {
  auto pair = first(name);
  if (pair == pairs_.end()) throw KeyError("Missing hash key: " + inspect(name));
  return pair->second;
}

std::vector<std::string> Params::fetch_all(std::string_view name) const {
  std::vector<std::string> values;
  for (const Pair& pair : pairs_) {
    if (pair.first == name) values.push_back(pair.second);
  }
  return values;
}

bool Params::contains(std::string_view name) const { return first(name) != pairs_.end(); }

void Params::add(std::string name, std::string value) {
  pairs_.emplace_back(std::move(name), std::move(value));
}

}  // namespace HTTP
