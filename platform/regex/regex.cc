/*
 * Compiles a pattern once with PCRE2 and searches subjects with it. Each match() call creates its
 * own match data and turns the offsets PCRE2 reports into views of the subject, which therefore
 * has to outlive the groups. No match is an empty optional; other PCRE2 errors become exceptions.
 */
#include "platform/regex/regex.h"

// Has to precede the include: it maps the generic PCRE2 names to the 8-bit functions, so lengths
// and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cassert>

namespace {

// PCRE2's text for an error code.
std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  // Negative when the code is unknown or the text does not fit the buffer.
  if (length < 0) return "unknown PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

struct FreeMatchData {
  void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};
using MatchDataHandle = std::unique_ptr<pcre2_match_data, FreeMatchData>;

}  // namespace

// Sole owner of the compiled pattern; a copy would free the handle twice.
struct Regex::Code {
  explicit Code(pcre2_code* code) noexcept : handle(code) {}
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() { pcre2_code_free(handle); }
  pcre2_code* handle;
};

Regex::Regex(std::string_view pattern) : source_(pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    throw ArgumentError(error_text(error_code) + " at " + std::to_string(error_offset));
  }
  code_ = std::make_unique<Code>(code);
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  // PCRE2 does not count group 0, the whole match: "(a)(b)" has 2 captures and 3 groups.
  group_count_ = captures + 1;
}

// Defaulted here because destroying the owned Code needs its complete type.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::optional<Regex::MatchData> Regex::match(std::string_view subject, std::size_t offset) const {
  assert(code_ && "a moved-from Regex was searched");
  // An offset equal to the size goes on, as an empty match is possible there.
  if (offset > subject.size()) return std::nullopt;
  MatchDataHandle data(pcre2_match_data_create_from_pattern(code_->handle, nullptr));
  if (!data) throw Exception("pcre2_match_data_create_from_pattern: out of memory");
  // Passing the offset instead of a shortened subject lets lookbehind and "^" see the text before
  // it.
  int result = pcre2_match(code_->handle, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                           subject.size(), offset, 0, data.get(), nullptr);
  if (result == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (result < 0) throw Exception("pcre2_match: " + error_text(result));

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  std::vector<std::optional<std::string_view>> groups(group_count_);
  // Groups past the count that pcre2_match returns did not take part, as do
  // those it marks with PCRE2_UNSET.
  for (std::size_t i = 0; i < static_cast<std::size_t>(result) && i < group_count_; ++i) {
    PCRE2_SIZE begin = ovector[2 * i];
    PCRE2_SIZE end = ovector[2 * i + 1];
    if (begin == PCRE2_UNSET) continue;
    // A \K inside a lookahead can put the start behind the end; the group is then empty instead of
    // the length wrapping around.
    groups[i] = subject.substr(begin, end >= begin ? end - begin : 0);
  }
  return MatchData(std::move(groups), ovector[0], ovector[1]);
}

std::optional<std::string_view> Regex::MatchData::operator[](std::size_t n) const {
  // A group that exists but took no part is an empty optional, not an error.
  if (n >= groups_.size()) throw IndexError();
  return groups_[n];
}
