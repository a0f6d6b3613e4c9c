// The header fields of one HTTP message: an ordered list of name and value
// pairs whose names compare without regard to ASCII case. A name may occur
// several times (repeated fields keep their order):
//
//   HTTP::Headers headers;
//   headers.add("Accept-Encoding", "gzip, deflate");
//   headers.add("X-Tag", "a");
//   headers.add("x-tag", "b");
//   headers.get("ACCEPT-ENCODING");                  // "gzip, deflate"
//   headers.values("X-Tag");                          // {"a", "b"}
//   headers.contains_word("Accept-Encoding", "GZIP"); // true
//   headers.set("X-Tag", "c");                        // replaces both
//
// Lookups scan the list: messages carry a handful of fields, and a scan beats
// a map for that many. clear() keeps the storage of the removed entries, so a
// connection that reuses one object for every request stops allocating once
// its requests look alike. Values are kept as given; nothing is trimmed (the
// server drops the blanks around the values of the requests it reads).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HTTP {

// True when `a` and `b` are equal, ignoring ASCII case.
[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept;

// True when `value` contains `word`, compared without regard to ASCII case, at a
// place where it is not adjoined by an ASCII letter or digit: "gzip" is a word of
// "deflate, GZIP;q=1" but not of "xgzip" or "gzip2". An empty word is never found.
[[nodiscard]] bool contains_word(std::string_view value, std::string_view word) noexcept;

class Headers {
 public:
  struct Entry {
    std::string name;
    std::string value;
  };
  using const_iterator = std::vector<Entry>::const_iterator;

  // Appends a field; fields already under `name` stay before it.
  // Throws ArgumentError when the name is empty or either text holds a line
  // break or NUL, which would let it end the header block early. Left unchanged
  // when it throws.
  void add(std::string_view name, std::string_view value);
  // Replaces every field under `name` by one with `value`, in the place of the
  // first. Throws as add() does.
  void set(std::string_view name, std::string_view value);
  // Removes every field under `name`; true when there was one.
  bool erase(std::string_view name);
  void clear() noexcept { size_ = 0; }

  // The value of the first field under `name`, absent when there is none. The view
  // stays valid until the headers change.
  [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const noexcept;
  // The value of the first field under `name`. Throws KeyError
  // ‘Missing hash key: "Name"’ (the name as asked) when there is none.
  [[nodiscard]] std::string_view fetch(std::string_view name) const;
  // Every value under `name`, in message order.
  [[nodiscard]] std::vector<std::string_view> values(std::string_view name) const;
  // True when a field under `name` exists.
  [[nodiscard]] bool contains(std::string_view name) const noexcept;
  // How many fields are under `name`.
  [[nodiscard]] std::size_t count(std::string_view name) const noexcept;
  // True when any field under `name` contains `word` (see contains_word above).
  [[nodiscard]] bool contains_word(std::string_view name, std::string_view word) const noexcept;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.begin() + size_; }

 private:
  friend class RequestParser;

  // For the request parser, which receives a field in pieces: opens a new empty
  // entry, then appends to its name or value. No checks: the parser has made them.
  void start_entry();
  void append_to_name(std::string_view piece) { entries_[size_ - 1].name.append(piece); }
  void append_to_value(std::string_view piece) { entries_[size_ - 1].value.append(piece); }
  // Drops the blanks and tabs that end values; the library keeps them.
  void trim_value_ends() noexcept;

  [[nodiscard]] const Entry* find(std::string_view name) const noexcept;
  // Drops the fields under `name` from entries_[from..size_), keeping the order
  // of the others; returns how many of that range are kept.
  std::size_t remove_from(std::size_t from, std::string_view name) noexcept;
  static void check(std::string_view name, std::string_view value);
  void append_checked(std::string_view name, std::string_view value);

  // entries_[size_..] are spare entries whose strings keep their capacity.
  std::vector<Entry> entries_;
  std::size_t size_ = 0;
};

}  // namespace HTTP
