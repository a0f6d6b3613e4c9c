// Internal to platform/multipart/.
// Streams that hand a body out in small pieces, and a recorder of what
// FormData::parse() gave, shared by the table tests and the randomized test.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/io.h"
#include "platform/multipart/multipart.h"

// Hands out at most `piece` bytes per read (1: one byte at a time), or a random
// size from 1 to `piece` when given a generator.
class PieceIO final : public IO {
 public:
  PieceIO(std::string input, std::size_t piece, std::mt19937* random = nullptr)
      : input_(std::move(input)), piece_(piece), random_(random) {}
  std::size_t read(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), input_.size() - at_, next_piece()});
    std::copy_n(input_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }
  void write(std::string_view) override {}
  // How far the body has been read.
  [[nodiscard]] std::size_t position() const { return at_; }

 private:
  std::size_t next_piece() {
    if (random_ == nullptr) return piece_;
    return std::uniform_int_distribution<std::size_t>(1, piece_)(*random_);
  }

  std::string input_;
  std::size_t at_ = 0;
  std::size_t piece_;
  std::mt19937* random_;
};

// How a handler reads a part's content.
enum class Reading { All, OneByte, Skip };

// One part as the handler saw it: "name|filename|content", the filename "-" when absent.
inline std::string describe(HTTP::FormData::Part& part, Reading reading) {
  std::string content;
  if (reading == Reading::All) content = part.body().read_all();
  if (reading == Reading::OneByte) {
    char c;
    while (part.body().read(std::span<char>(&c, 1)) == 1) content.push_back(c);
  }
  return part.name() + "|" + part.filename().value_or("-") + "|" + content;
}
