// Internal to fuzz/.
//
// A stream over the fuzzer's input that hands out at most `piece` bytes per read,
// so that a target can read the same input in one piece and in small pieces;
// what is written to it is kept in `written`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/io/io.h"

class PieceIO final : public IO {
 public:
  PieceIO(std::string_view input, std::size_t piece) : input_(input), piece_(piece) {}
  std::size_t read(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), input_.size() - at_, piece_});
    std::copy_n(input_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }
  void write(std::string_view bytes) override { written.append(bytes); }

  std::string written;

 private:
  std::string_view input_;
  std::size_t at_ = 0;
  std::size_t piece_;
};
