/*
 * Owns a C library directory stream and adds lookups of the current and the temporary folder. A
 * null handle_ marks a closed or moved-from object: read() then throws and close() does nothing.
 */
#include "platform/fs/dir.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

DIR* handle_of(void* handle) { return static_cast<DIR*>(handle); }

}  // namespace

Dir::Dir(std::string path) : path_(std::move(path)), handle_(nullptr) {
  // c_str() ends at the first null byte for the system, so a path with one inside would name
  // another folder.
  check_no_null_byte(path_);
  handle_ = ::opendir(path_.c_str());
  if (handle_ == nullptr) throw File::Error("opendir", path_, errno);
}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

std::optional<std::string> Dir::read() {
  if (handle_ == nullptr) throw File::Error("readdir", path_, EBADF);
  // readdir() answers null both at the end and on a failure; only errno tells them apart.
  errno = 0;
  const dirent* entry = ::readdir(handle_of(handle_));
  if (entry == nullptr) {
    if (errno != 0) throw File::Error("readdir", path_, errno);
    return std::nullopt;
  }
  // Copied because the next readdir() may overwrite the entry.
  return std::string(entry->d_name);
}

void Dir::close() noexcept {
  // The handle is cleared as it is taken, so the destructor finds nothing left after an explicit
  // close().
  if (handle_ != nullptr) ::closedir(handle_of(std::exchange(handle_, nullptr)));
}

std::vector<std::string> Dir::entries(std::string path) {
  Dir dir(std::move(path));
  std::vector<std::string> names;
  while (std::optional<std::string> name = dir.read()) names.push_back(std::move(*name));
  return names;
}

std::string Dir::current() {
  struct Free {
    void operator()(char* text) const noexcept { std::free(text); }
  };
  // getcwd(nullptr, 0) allocates a buffer of the needed size (glibc), so no
  // path is too long for it.
  std::unique_ptr<char, Free> path(::getcwd(nullptr, 0));
  if (!path) throw File::Error("getcwd", std::nullopt, errno);
  return path.get();
}

std::string Dir::tempdir() {
  const char* tmpdir = std::getenv("TMPDIR");
  // Trailing slashes go but a lone "/" stays: "/var/tmp//" gives "/var/tmp".
  std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
  return dir;
}
