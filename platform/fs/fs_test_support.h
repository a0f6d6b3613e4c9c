// Internal to platform/fs/.
// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "fs_test.XXXXXX").string();
    // mkdtemp writes the chosen characters over the X's in `name`, so it needs the string's own
    // buffer.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    // Set only after mkdtemp has succeeded, so that TearDown does not remove a folder the test did
    // not make.
    root_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  [[nodiscard]] std::string path(std::string_view name) const {
    return root_ + "/" + std::string(name);
  }
  std::string put(std::string_view name, std::string_view content) const {
    std::string at = path(name);
    // The unnamed stream is flushed and closed at the end of this statement, so the content is
    // there when the path is returned.
    std::ofstream(at, std::ios::binary) << content;
    return at;
  }
  [[nodiscard]] static std::string content(const std::string& at) {
    std::ifstream in(at, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};
