// Internal to platform/text/.
// What the escaping loops share: a scan for the next byte that needs work, and
// an Output that appends to a std::string through a raw pointer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// A set of bytes: nonzero for each member.
using ByteSet = std::array<uint8_t, 256>;

// Sixteen bytes at once; the compiler maps operations on it to SSE2 or NEON.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The first byte from `cursor` on that is in `stops`, or `end`. `members` gives
// the same set for sixteen bytes at once (a lane of all ones per member), so a
// run of plain text costs a few instructions per sixteen bytes instead of a
// branch per byte; the table finishes the last few bytes.
template <typename Members>
inline const unsigned char* find_stop(const unsigned char* cursor, const unsigned char* end,
                                      const ByteSet& stops, Members members) {
  static_assert(std::endian::native == std::endian::little, "lane order assumed below");
  while (end - cursor >= 16) {
    Bytes16 block;
    std::memcpy(&block, cursor, sizeof block);
    const auto hits = members(block);
    uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    if (halves[0] != 0) return cursor + std::countr_zero(halves[0]) / 8;
    if (halves[1] != 0) return cursor + 8 + std::countr_zero(halves[1]) / 8;
    cursor += 16;
  }
  while (cursor < end && stops[*cursor] == 0) ++cursor;
  return cursor;
}

// The string is sized ahead and trimmed to what was written when the Output
// goes away, also when an exception unwinds past it.

class Output {
 public:
  // Writes after the current contents of `out`, expecting about `expected` bytes.
  Output(std::string& out, std::size_t expected) : out_(out) {
    const std::size_t start = out_.size();
    out_.resize(start + expected);
    cursor_ = out_.data() + start;
    limit_ = out_.data() + out_.size();
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { out_.resize(static_cast<std::size_t>(cursor_ - out_.data())); }

  [[gnu::always_inline]] void write(const void* bytes, std::size_t length) {
    if (static_cast<std::size_t>(limit_ - cursor_) < length) grow(length);
    std::memcpy(cursor_, bytes, length);
    cursor_ += length;
  }
  void put(char c) {
    if (cursor_ == limit_) grow(1);
    *cursor_++ = c;
  }

 private:
  void grow(std::size_t length) {
    const auto written = static_cast<std::size_t>(cursor_ - out_.data());
    out_.resize(2 * out_.size() + length);
    cursor_ = out_.data() + written;
    limit_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* cursor_;
  char* limit_;
};
