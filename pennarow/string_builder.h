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
    constexpr std::size_t LONGEST = 11;       // "-2147483648"
    if (buffer_.size() - size_ >= LONGEST) {  // the common case: straight into the buffer
      size_ = static_cast<std::size_t>(
          std::to_chars(buffer_.data() + size_, buffer_.data() + buffer_.size(), value).ptr -
          buffer_.data());
      return;
    }
    // Near the end of the buffer the digits are counted first, so that it grows only
    // when these very digits do not fit.
    char digits[LONGEST];
    const char* end = std::to_chars(digits, digits + LONGEST, value).ptr;
    write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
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
