// A compiled regular expression (PCRE2) and the result of one search with it.
// The framework reads the "Range" request header with one:
//
//   static const Regex range("bytes=(\\d{1,})-(\\d{0,})");
//   std::optional<Regex::MatchData> match = range.match("bytes=100-");
//   if (match) {
//     (*match)[1];                // "100"
//     (*match)[2];                // "", the group took nothing
//   }
//
// Patterns and subjects are bytes: no UTF-8 mode, so "\d" is an ASCII digit, "."
// one byte, and a subject that is not valid UTF-8 is still searched. A pattern is
// compiled once, by the constructor; searching changes nothing, so one Regex may
// serve many tasks. A search never suspends the calling task.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exception.h"

class Regex {
 public:
  // The text that a successful search took, and what each group of the pattern took.
  // Its views point into the searched subject, which must outlive them.
  class MatchData {
   public:
    // The number of groups of the pattern, group 0 (the whole match) counted.
    [[nodiscard]] std::size_t size() const noexcept { return groups_.size(); }
    // What group `n` took; absent when the group took no part in the match
    // ("(a)|b" against "b"), empty when it took the empty text. Group 0 is the
    // whole match. Throws IndexError when the pattern has no group `n`.
    [[nodiscard]] std::optional<std::string_view> operator[](std::size_t n) const;
    // Byte offsets in the subject where the whole match begins and ends.
    [[nodiscard]] std::size_t begin() const noexcept { return begin_; }
    [[nodiscard]] std::size_t end() const noexcept { return end_; }

   private:
    friend class Regex;
    MatchData(std::vector<std::optional<std::string_view>> groups, std::size_t begin,
              std::size_t end)
        : groups_(std::move(groups)), begin_(begin), end_(end) {}

    std::vector<std::optional<std::string_view>> groups_;
    std::size_t begin_;
    std::size_t end_;
  };

  // Compiles `pattern`. Throws ArgumentError with PCRE2's text of the fault and
  // its offset in the pattern ("missing closing parenthesis at 3").
  explicit Regex(std::string_view pattern);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // The first match in `subject` that starts at or after byte `offset`; absent
  // when there is none, and when `offset` lies past the end of the subject. The
  // pattern is not anchored: the match may start anywhere from `offset` on.
  // Throws Exception with PCRE2's text when the search itself fails (a match limit).
  [[nodiscard]] std::optional<MatchData> match(std::string_view subject,
                                               std::size_t offset = 0) const;
  // True when `subject` holds a match.
  [[nodiscard]] bool matches(std::string_view subject) const { return match(subject).has_value(); }

  [[nodiscard]] const std::string& source() const noexcept { return source_; }
  // The number of groups, group 0 counted.
  [[nodiscard]] std::size_t group_count() const noexcept { return group_count_; }

 private:
  struct Code;  // owns PCRE2's compiled pattern; PCRE2's types stay out of this header

  std::string source_;
  std::unique_ptr<Code> code_;
  std::size_t group_count_ = 0;
};
