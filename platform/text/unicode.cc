#include "platform/text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/exception.h"
#include "platform/text/utf8.h"

namespace {

struct CloseCaseMap {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

// The root locale's case map, made on first use. ICU only reads it while
// mapping, so one map serves every caller.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CloseCaseMap> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* made = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) throw Exception(std::string("ucasemap_open: ") + u_errorName(status));
    return std::unique_ptr<UCaseMap, CloseCaseMap>(made);
  }();
  return map.get();
}

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Appends the upper case of `run`, which is valid UTF-8.
void append_upcased_run(std::string& out, std::string_view run) {
  if (run.empty()) return;
  const std::size_t start = out.size();
  // Upper case seldom grows a text beyond three times its length; when it
  // does, ICU reports the length it needs and the run is mapped again.
  out.resize(start + run.size() * 3);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToUpper(
        root_case_map(), out.data() + start, static_cast<int32_t>(out.size() - start), run.data(),
        static_cast<int32_t>(run.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(start + static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status))
      throw Exception(std::string("ucasemap_utf8ToUpper: ") + u_errorName(status));
    out.resize(start + static_cast<std::size_t>(length));
    return;
  }
}

}  // namespace

std::string upcase(std::string_view text) {
  // ICU counts lengths in int32_t.
  if (text.size() > INT32_MAX / 3) throw ArgumentError("Text too long to upcase");
  if (all_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  // Map each valid run through ICU and copy invalid bytes as they are, so that
  // no byte of the text is lost or replaced.
  std::string out;
  out.reserve(text.size());
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* run = begin;
  const unsigned char* cursor = begin;
  while (cursor < end) {
    const UTF8::Char decoded = UTF8::decode(cursor, end);
    if (decoded.length != 0) {
      cursor += decoded.length;
      continue;
    }
    append_upcased_run(out, text.substr(run - begin, cursor - run));
    out += static_cast<char>(*cursor);
    run = ++cursor;
  }
  append_upcased_run(out, text.substr(run - begin, cursor - run));
  return out;
}

std::size_t char_count(std::string_view text) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  std::size_t count = 0;
  for (const unsigned char* cursor = begin; cursor < end; ++count) {
    const std::size_t length = UTF8::decode(cursor, end).length;
    cursor += length == 0 ? 1 : length;
  }
  return count;
}
