// Internal to pennarow/.
// A string builder: text is written straight into one growing buffer, which at
// the end is shrunk to the text's size and handed over as the text itself.
//
//   StringBuilder builder(64);
//   builder.write_int(42);
//   builder.write("ab");
//   std::string text = std::move(builder).to_s();   // "42ab", capacity() == 2
//
// The buffer doubles when a write does not fit, keeping what was written.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Pennarow {

class StringBuilder {
 public:
  explicit StringBuilder(std::size_t capacity) : buffer_(capacity, '\0') {}

  // Writes the decimal digits of `value`, with a "-" when it is negative.
  void write_int(int32_t value) {
    // Sized first, so the buffer grows only when these very digits do not fit.
    const std::size_t length = decimal_length(value);
    reserve(length);
    std::to_chars(buffer_.data() + size_, buffer_.data() + size_ + length, value);
    size_ += length;
  }

  void write(std::string_view text) {
    reserve(text.size());
    buffer_.replace(size_, text.size(), text);
    size_ += text.size();
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return buffer_.size(); }

  // The text written, in the builder's own buffer shrunk to its size. The
  // builder is left empty.
  [[nodiscard]] std::string to_s() && {
    buffer_.resize(size_);
    buffer_.shrink_to_fit();
    size_ = 0;
    return std::move(buffer_);
  }

 private:
  // The characters of `value` in decimal, its "-" included.
  static std::size_t decimal_length(int32_t value) noexcept {
    std::size_t length = value < 0 ? 2 : 1;
    // Negated as unsigned, so that the most negative value needs no special case.
    uint32_t rest = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    while (rest >= 10) {
      rest /= 10;
      ++length;
    }
    return length;
  }

  // Makes room for `more` bytes after the text, growing only when they do not fit.
  void reserve(std::size_t more) {
    if (buffer_.size() - size_ >= more) return;
    std::size_t capacity = buffer_.size() * 2;
    if (capacity < size_ + more) capacity = size_ + more;
    buffer_.resize(capacity);
  }

  // Sized to the capacity: only the first size_ bytes are text.
  std::string buffer_;
  std::size_t size_ = 0;
};

}  // namespace Pennarow
