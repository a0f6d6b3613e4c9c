// The fields of an application/x-www-form-urlencoded text: a map from name to
// every value given for it, in the order of the text. The framework reads form
// bodies into it, the database layer the options of a database URI's query:
//
//   HTTP::Params params = HTTP::Params::parse("a=1&a=2&b=x%20y+z&flag");
//   params["a"];              // "1", the first value
//   params.fetch_all("a");    // {"1", "2"}
//   params["b"];              // "x y z"
//   params["flag"];           // "", a pair without "="
//   params.find("c");         // std::nullopt
//   params["c"];              // throws KeyError "Missing hash key: \"c\""
//
// Parsing never fails: any text gives some map. Names compare byte for byte.
// Iteration gives the (name, value) pairs in the order they were added. Lookups
// walk the pairs, which suits the handful of fields a form or a URI carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HTTP {

class Params {
 public:
  using Pair = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Pair>::const_iterator;

  Params() = default;

  // The pairs of `text`: split at "&", empty pieces skipped; each piece split at
  // its first "=" into name and value (no "=": the value is empty); both decoded
  // as form data ("+" a blank, "%" and two hexadecimal digits that byte, any
  // other "%" kept). The empty text gives the empty map.
  [[nodiscard]] static Params parse(std::string_view text);

  // The first value of `name`, absent when there is none. The view lives as
  // long as this map is not changed.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;
  // The first value of `name`. Throws KeyError "Missing hash key: " followed by
  // the quoted name when there is none.
  [[nodiscard]] const std::string& operator[](std::string_view name) const;
  // Every value of `name` in order; empty when there is none.
  [[nodiscard]] std::vector<std::string> fetch_all(std::string_view name) const;
  // True when `name` has a value.
  [[nodiscard]] bool contains(std::string_view name) const;
  // Appends one value to `name`, after those it already has.
  void add(std::string name, std::string value);

  // The number of (name, value) pairs, repeated names counted each time.
  [[nodiscard]] std::size_t size() const noexcept { return pairs_.size(); }
  [[nodiscard]] bool empty() const noexcept { return pairs_.empty(); }
  [[nodiscard]] const_iterator begin() const noexcept { return pairs_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return pairs_.end(); }

 private:
  // The first pair of `name`, or end().
  [[nodiscard]] const_iterator first(std::string_view name) const;

  std::vector<Pair> pairs_;
};

}  // namespace HTTP
