// Internal to corvane/ tests.
//
// A fresh working folder for one test, holding "public/" as the configured
// public folder, made the current directory (the image route reads
// "lib/corvane/images/" from there) and removed afterwards; the framework's
// configuration starts from its defaults, with the request log off:
//
//   class Files : public Corvane::testing::PublicFolder {};
//   TEST_F(Files, ServesCss) {
//     put("css/site.css", text(861));
//     Corvane::testing::Answer answer = framework().get("/css/site.css");
//   }
//
// Plus the decoders the tests check compressed and chunked bodies with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/config.h"
#include "corvane/test_support.h"

namespace Corvane::testing {

class PublicFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    std::string name = (std::filesystem::temp_directory_path() / "corvane_files.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name;
    previous_ = std::filesystem::current_path();
    std::filesystem::create_directories(root_ + "/public");
    std::filesystem::current_path(root_);
    config().public_folder = public_dir();
    config().logging = false;  // failures the tests cause need no report
  }
  void TearDown() override {
    framework_.reset();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }

  [[nodiscard]] std::string public_dir() const { return root_ + "/public"; }
  // Writes `content` to `name` under the working folder, making its folders.
  std::string put_at(std::string_view name, std::string_view content) const {
    std::filesystem::path at = std::filesystem::path(root_) / name;
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << content;
    return at.string();
  }
  // The same under the public folder.
  std::string put(std::string_view name, std::string_view content) const {
    return put_at("public/" + std::string(name), content);
  }

  // The chain as run() assembles it, made on first use: change the
  // configuration and register routes before.
  Framework& framework() {
    if (!framework_) framework_ = std::make_unique<Framework>();
    return *framework_;
  }

  std::string root_;

 private:
  std::filesystem::path previous_;
  std::unique_ptr<Framework> framework_;
};

// `size` bytes of text that compresses somewhat, like a stylesheet, and
// differs at every offset, so that a misplaced range shows.
inline std::string text(std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245 + 12345;
    out += std::to_string(out.size()) + (state >> 28 < 8 ? " { color: red; }\n" : ".x ");
  }
  out.resize(size);
  return out;
}

// Inflates gzip (`window_bits` 16 + 15) or raw deflate (-15) data; "<bad>" when
// it is not complete and valid.
inline std::string inflate_body(std::string_view data, int window_bits) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return "<bad>";
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  char buffer[16384];
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  bool complete = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return complete ? out : "<bad>";
}
inline std::string gunzip(std::string_view data) { return inflate_body(data, 16 + MAX_WBITS); }
inline std::string raw_inflate(std::string_view data) { return inflate_body(data, -MAX_WBITS); }

// The body of the chunked coding; "<bad>" when its framing is broken.
inline std::string dechunk(std::string_view data) {
  std::string out;
  while (true) {
    std::size_t line_end = data.find("\r\n");
    if (line_end == std::string_view::npos) return "<bad>";
    std::size_t size = std::stoul(std::string(data.substr(0, line_end)), nullptr, 16);
    data.remove_prefix(line_end + 2);
    if (size == 0) return data == "\r\n" ? out : "<bad>";
    if (data.size() < size + 2 || data.substr(size, 2) != "\r\n") return "<bad>";
    out.append(data.substr(0, size));
    data.remove_prefix(size + 2);
  }
}

}  // namespace Corvane::testing
