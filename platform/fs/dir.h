// Directories: the current one, and the entries of one in the order the system
// returns them (not sorted; "." and ".." included, as the system lists them):
//
//   Dir dir("public/files");
//   while (std::optional<std::string> name = dir.read()) { ... }
//   dir.close();                           // or leave it to the destructor
//
//   Dir::entries("public");                // {".", "..", "css", "index.html"} in some order
//   Dir::current();                        // "/srv/www"
//
// Failures are File::Error, naming the call, the path and the system's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/file.h"

class Dir {
 public:
  // Opens `path` for reading its entries. Throws File::Error ("opendir").
  explicit Dir(std::string path);
  Dir(Dir&& other) noexcept
      : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() { close(); }

  // The name of the next entry, absent after the last. Throws File::Error
  // ("readdir") when the system fails, also after close().
  [[nodiscard]] std::optional<std::string> read();
  // Releases the directory handle; runs at most once.
  void close() noexcept;
  [[nodiscard]] bool closed() const noexcept { return handle_ == nullptr; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

  // Every entry name of `path`, in the system's order. Throws File::Error.
  [[nodiscard]] static std::vector<std::string> entries(std::string path);
  // The current working directory. Throws File::Error ("getcwd").
  [[nodiscard]] static std::string current();
  // The folder for temporary files: $TMPDIR without a trailing "/", or "/tmp" when
  // it is unset or empty. Reads the environment on every call.
  [[nodiscard]] static std::string tempdir();

 private:
  std::string path_;
  void* handle_;  // the system's DIR*; its type stays out of this header
};
