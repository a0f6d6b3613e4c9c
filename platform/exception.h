// Base of every exception the system throws, and the general kinds that several
// modules raise. Each exception names itself as the system writes it
// (`Radix::Tree::DuplicateError`), because the unhandled-exception report prints
// that name; a compiler's type name is mangled and varies.
//
//   throw IndexError();                    // "Index out of bounds (IndexError)"
//   throw ArgumentError("Invalid Int32: x");
//
// The backtrace is captured where the exception is constructed, as return
// addresses only; symbols are resolved when a report is written. Exceptions are
// raised on ordinary request paths (a missing route), so capture stays cheap.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Return addresses of the frames active when it was made.
class Backtrace {
 public:
  // Captures the caller's frames, skipping `skip` innermost ones.
  static Backtrace capture(int skip = 0) noexcept;
  // One line per frame: "function at binary+offset", or the address alone.
  [[nodiscard]] std::vector<std::string> frames() const;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::size_t MAX_FRAMES = 48;
  std::array<void*, MAX_FRAMES> addresses_{};
  std::size_t size_ = 0;
};

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message = "");
  // The name under which the report shows this exception.
  [[nodiscard]] virtual std::string_view class_name() const noexcept { return "Exception"; }
  [[nodiscard]] const Backtrace& backtrace() const noexcept { return backtrace_; }

 private:
  Backtrace backtrace_;
};

// A call given an argument it cannot use ("Invalid Int32: 12x").
class ArgumentError : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "ArgumentError"; }
};

// An index outside a sequence.
class IndexError : public Exception {
 public:
  explicit IndexError(const std::string& message = "Index out of bounds") : Exception(message) {}
  std::string_view class_name() const noexcept override { return "IndexError"; }
};

// A value read where there was none.
class NilAssertionError : public Exception {
 public:
  explicit NilAssertionError(const std::string& message = "Nil assertion failed")
      : Exception(message) {}
  std::string_view class_name() const noexcept override { return "NilAssertionError"; }
};

// A map read with a key it does not hold. The message quotes the key as written.
class KeyError : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "KeyError"; }
};

// The value of `optional`; throws NilAssertionError when it holds none.
template <typename T>
[[nodiscard]] T& not_nil(std::optional<T>& optional) {
  if (!optional) throw NilAssertionError();
  return *optional;
}
template <typename T>
[[nodiscard]] const T& not_nil(const std::optional<T>& optional) {
  if (!optional) throw NilAssertionError();
  return *optional;
}

// The name that the report shows for any exception: class_name() for ours, the
// demangled type name for the standard library's.
[[nodiscard]] std::string exception_class_name(const std::exception& exception);
