/*
 * Stores header fields in a vector whose first size_ entries are live and whose remaining ones are
 * spares kept for their string capacity. Additions from outside pass through one check before they
 * touch the list, while the request parser opens entries directly and fills them piece by piece.
 * Lookups scan the live entries and compare names through the same ASCII case folding that the
 * word search uses. Removal moves unwanted entries behind the live ones, and the caller then
 * lowers size_.
 */
#include "platform/http/headers.h"

#include <algorithm>
#include <utility>

#include "platform/exception.h"

namespace HTTP {
namespace {

// Folds ASCII letters only and ignores the locale; bytes above 127 come back unchanged.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Decides what adjoins a word in contains_word(). A hyphen or underscore does not count, so "gzip"
// is found in "x-gzip".
bool alphanumeric(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The caller must ensure that at + word.size() does not exceed text.size(), as the indexing is
// unchecked.
bool equal_ignoring_case_at(std::string_view text, std::size_t at, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != lower(word[i])) return false;
  }
  return true;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && equal_ignoring_case_at(a, 0, b);
}

bool contains_word(std::string_view value, std::string_view word) noexcept {
  if (word.empty() || word.size() > value.size()) return false;
  // For "gzip" in "deflate, gzip" the last start tried is 9, since 9 + 4 equals the 13 bytes of
  // the value.
  for (std::size_t at = 0; at + word.size() <= value.size(); ++at) {
    if (!equal_ignoring_case_at(value, at, word)) continue;
    std::size_t after = at + word.size();
    bool free_before = at == 0 || !alphanumeric(value[at - 1]);
    bool free_after = after == value.size() || !alphanumeric(value[after]);
    // An adjoined match does not end the search: in "xgzip gzip" the one at 1 is passed over and
    // the one at 6 is found.
    if (free_before && free_after) return true;
  }
  return false;
}

namespace {

// True when `text` holds a byte that would end a header line early, or `also`.
// Without branches in the loop, so that the compiler scans many bytes at once.
bool holds_line_break(std::string_view text, char also = '\r') noexcept {
  bool found = false;
  for (char c : text) found |= (c == '\r') | (c == '\n') | (c == '\0') | (c == also);
  return found;
}

}  // namespace

void Headers::check(std::string_view name, std::string_view value) {
  if (name.empty()) throw ArgumentError("Invalid header name: empty");
  // A colon is refused in names because a reader ends the name at the first one: "a:b" with value
  // "c" would read back as "a" with value "b: c".
  if (holds_line_break(name, ':')) throw ArgumentError("Invalid header name: " + std::string(name));
  if (holds_line_break(value)) throw ArgumentError("Invalid header value for " + std::string(name));
}

// Must come before append_to_name() and append_to_value(), which write to the last live entry. A
// reused spare still holds old text, so both strings are emptied, which keeps their capacity.
void Headers::start_entry() {
  if (size_ == entries_.size()) entries_.emplace_back();
  Entry& entry = entries_[size_++];
  entry.name.clear();
  entry.value.clear();
}

void Headers::trim_value_ends() noexcept {
  for (std::size_t i = 0; i < size_; ++i) {
    std::string& value = entries_[i].value;
    // "gzip \t" gives 3 and is cut to 4 bytes; a value of blanks alone gives npos and becomes
    // empty. Leading blanks stay.
    std::size_t end = value.find_last_not_of(" \t");
    value.resize(end == std::string::npos ? 0 : end + 1);
  }
}

void Headers::add(std::string_view name, std::string_view value) {
  check(name, value);
  append_checked(name, value);
}

void Headers::append_checked(std::string_view name, std::string_view value) {
  if (size_ == entries_.size()) entries_.emplace_back();
  Entry& entry = entries_[size_];
  entry.name.assign(name);
  entry.value.assign(value);
  // Counted last, so that if an assignment runs out of memory the half-filled entry remains a
  // spare.
  ++size_;
}

void Headers::set(std::string_view name, std::string_view value) {
  check(name, value);
  const Entry* first = find(name);
  if (!first) {
    append_checked(name, value);
    return;
  }
  std::size_t at = static_cast<std::size_t>(first - entries_.data());
  entries_[at].value.assign(value);
  // With fields A, X, B, X, setting X finds it at 1; of the two entries after it only B is kept,
  // so size_ becomes 1 + 1 + 1 = 3.
  size_ = at + 1 + remove_from(at + 1, name);
}

bool Headers::erase(std::string_view name) {
  std::size_t before = size_;
  size_ = remove_from(0, name);
  return size_ != before;
}

// Leaves size_ alone: the caller must set it from the result, or the removed fields stay visible.
std::size_t Headers::remove_from(std::size_t from, std::string_view name) noexcept {
  // Swapping keeps the removed entries' strings as spares, without allocating.
  std::size_t kept = from;
  // Removing X from X, A, X, B swaps A to 0 and B to 1, giving A, B, X, X and a result of 2.
  for (std::size_t i = from; i < size_; ++i) {
    if (equal_ignoring_case(entries_[i].name, name)) continue;
    if (kept != i) std::swap(entries_[kept], entries_[i]);
    ++kept;
  }
  return kept - from;
}

// Stops at size_, so names left in spare entries never match.
const Headers::Entry* Headers::find(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < size_; ++i) {
    if (equal_ignoring_case(entries_[i].name, name)) return &entries_[i];
  }
  return nullptr;
}

std::optional<std::string_view> Headers::get(std::string_view name) const noexcept {
  const Entry* entry = find(name);
  if (!entry) return std::nullopt;
  // A field with an empty value yields an empty view, which differs from the absent result.
  return std::string_view(entry->value);
}

std::string_view Headers::fetch(std::string_view name) const {
  const Entry* entry = find(name);
  if (!entry) throw KeyError("Missing hash key: \"" + std::string(name) + "\"");
  return entry->value;
}

std::vector<std::string_view> Headers::values(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const Entry& entry : *this) {
    if (equal_ignoring_case(entry.name, name)) found.emplace_back(entry.value);
  }
  return found;
}

bool Headers::contains(std::string_view name) const noexcept { return find(name) != nullptr; }

std::size_t Headers::count(std::string_view name) const noexcept {
  return static_cast<std::size_t>(std::count_if(
      begin(), end(), [&](const Entry& e) { return equal_ignoring_case(e.name, name); }));
}

bool Headers::contains_word(std::string_view name, std::string_view word) const noexcept {
  return std::any_of(begin(), end(), [&](const Entry& e) {
    // The qualification is needed because the member of the same name hides the free function.
    // Each field is searched by itself, so a word never spans two.
    return equal_ignoring_case(e.name, name) && HTTP::contains_word(e.value, word);
  });
}

}  // namespace HTTP
