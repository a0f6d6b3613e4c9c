// A byte stream: the one interface through which sockets, TLS sessions, request
// bodies, compression writers and files are read and written.
//
//   MemoryIO io("GET / HTTP/1.1\r\n");
//   char buffer[64];
//   std::size_t n = io.read(buffer);     // 16
//
// Reads and writes on a socket suspend the calling task until the socket is ready.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

class IO {
 public:
  virtual ~IO() = default;
  // Reads up to buffer.size() bytes into `buffer`. Returns 0 only at the end of the
  // stream (or for an empty buffer). May suspend the calling task.
  virtual std::size_t read(std::span<char> buffer) = 0;
  // Writes every byte of `bytes`, or throws. May suspend the calling task.
  virtual void write(std::string_view bytes) = 0;
  // Sends what is buffered on to the layer below.
  virtual void flush() {}
  // Ends the stream; runs at most once, later calls do nothing.
  virtual void close() {}
  [[nodiscard]] virtual bool closed() const { return false; }

  // Reads until the end of the stream.
  [[nodiscard]] std::string read_all() {
    std::string all;
    char buffer[8192];
    while (std::size_t n = read(buffer)) all.append(buffer, n);
    return all;
  }
};

// A stream over a text in memory: reads consume it from the front, writes append to
// what `written()` returns.
class MemoryIO final : public IO {
 public:
  explicit MemoryIO(std::string input = "") : input_(std::move(input)) {}
  std::size_t read(std::span<char> buffer) override {
    std::size_t n = std::min(buffer.size(), input_.size() - position_);
    std::memcpy(buffer.data(), input_.data() + position_, n);
    position_ += n;
    return n;
  }
  void write(std::string_view bytes) override { written_.append(bytes); }
  void close() override { closed_ = true; }
  [[nodiscard]] bool closed() const override { return closed_; }
  [[nodiscard]] const std::string& written() const { return written_; }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::string written_;
  bool closed_ = false;
};
