// A map that remembers the order in which its keys were first added, the
// system's hash. Iteration and the text form follow that order:
//
//   OrderedMap<std::string, double> rates;
//   rates.insert_or_assign("EUR", 0.9);
//   rates.insert_or_assign("GBP", 100.0);
//   rates.insert_or_assign("EUR", 1.1);     // replaces the value, EUR stays first
//   rates["EUR"];                           // 1.1
//   rates["JPY"];                           // throws KeyError "Missing hash key: \"JPY\""
//   rates.to_s();                           // {"EUR" => 1.1, "GBP" => 100.0}
//
// With std::string keys every lookup also takes a std::string_view, without a
// copy. Entries are never removed. Adding a key may move the entries, so
// iterators and references taken before an insert_or_assign of a new key are
// invalid afterwards. Keys are compared with ==; std::string keys
// byte for byte. Any key type with std::hash works; the text form and the
// KeyError message know text keys (in quoted form) and integer keys (decimal),
// and the text form knows float values (float text), integer, bool and text
// values.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/text/inspect.h"
#include "platform/text/number.h"

template <typename K, typename V>
class OrderedMap {
  static constexpr bool TEXT_KEYS = std::is_same_v<K, std::string>;

 public:
  using Entry = std::pair<const K, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  // What lookups take: a view for text keys, the key itself otherwise.
  using KeyArg = std::conditional_t<TEXT_KEYS, std::string_view, const K&>;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

  // The entry for `key`, or end() when the map has none.
  [[nodiscard]] iterator find(KeyArg key) {
    auto slot = index_.find(key);
    return slot == index_.end() ? entries_.end() : entries_.begin() + slot->second;
  }
  [[nodiscard]] const_iterator find(KeyArg key) const {
    auto slot = index_.find(key);
    return slot == index_.end() ? entries_.end() : entries_.begin() + slot->second;
  }

  // True when the map holds `key`.
  [[nodiscard]] bool contains(KeyArg key) const { return index_.find(key) != index_.end(); }

  // Stores `value` under `key`. A new key goes last; a key already present keeps
  // its position and gets the new value. Returns the entry and whether it is new.
  std::pair<iterator, bool> insert_or_assign(K key, V value) {
    auto slot = index_.find(static_cast<KeyArg>(key));
    if (slot != index_.end()) {
      iterator entry = entries_.begin() + slot->second;
      entry->second = std::move(value);
      return {entry, false};
    }
    // Grow the vector first: when the index then fails, dropping the new entry
    // leaves the map exactly as before.
    entries_.emplace_back(key, std::move(value));
    try {
      index_.emplace(std::move(key), entries_.size() - 1);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return {entries_.end() - 1, true};
  }

  // The value under `key`. Unlike std::map, a missing key is not added: throws
  // KeyError "Missing hash key: " followed by the key's text (quoted form for
  // text keys) and leaves the map unchanged.
  [[nodiscard]] V& operator[](KeyArg key) {
    auto slot = index_.find(key);
    if (slot == index_.end()) throw_missing(key);
    return entries_[slot->second].second;
  }
  [[nodiscard]] const V& operator[](KeyArg key) const {
    auto slot = index_.find(key);
    if (slot == index_.end()) throw_missing(key);
    return entries_[slot->second].second;
  }

  [[nodiscard]] iterator begin() noexcept { return entries_.begin(); }
  [[nodiscard]] iterator end() noexcept { return entries_.end(); }
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }

  // The text form: "{", the entries in insertion order joined by ", ", "}".
  // Each entry is the key's text, " => ", the value's text. An empty map is "{}".
  [[nodiscard]] std::string to_s() const {
    std::string out;
    append_to(out);
    return out;
  }
  // Appends the text form to `out`.
  void append_to(std::string& out) const {
    out += '{';
    bool first = true;
    for (const Entry& entry : entries_) {
      if (!first) out += ", ";
      first = false;
      append_text(out, entry.first);
      out += " => ";
      append_text(out, entry.second);
    }
    out += '}';
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(KeyArg key) const {
      return std::hash<std::remove_cvref_t<KeyArg>>{}(key);
    }
  };
  using Equal = std::conditional_t<TEXT_KEYS, std::equal_to<>, std::equal_to<K>>;

  template <typename T>
  static void append_text(std::string& out, const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      append_inspect(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
      out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
      append_float(out, static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
      char digits[24];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
      out.append(digits, end);
    } else {
      static_assert(std::is_integral_v<T>, "OrderedMap has no text form for this type");
    }
  }

  [[noreturn]] static void throw_missing(KeyArg key) {
    std::string message = "Missing hash key: ";
    append_text(message, key);
    throw KeyError(message);
  }

  std::vector<Entry> entries_;
  std::unordered_map<K, std::size_t, Hash, Equal> index_;
};
