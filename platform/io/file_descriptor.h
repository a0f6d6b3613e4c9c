// The one owner of an open system descriptor (a file, a socket, a pipe's end):
// everything in the platform that holds a descriptor holds it through this.
//
//   FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (fd.closed()) throw ...;          // -1 from the system: nothing is owned
//   ::read(fd.get(), buffer, size);
//   fd.close();                          // or leave it to the destructor
//
// close() runs at most once. A failure of the system's close is not reported:
// Linux releases the descriptor even then, so a retry could close a descriptor
// that another open has been given since.
#pragma once

#include <unistd.h>

#include <utility>

class FileDescriptor {
 public:
  // Owns `fd`; -1 (the system's "no descriptor") owns nothing.
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor other) noexcept {  // move-only: the parameter
    std::swap(fd_, other.fd_);                                // can only be moved in
    return *this;
  }
  ~FileDescriptor() { close(); }

  [[nodiscard]] bool closed() const noexcept { return fd_ < 0; }
  // The descriptor, -1 once closed.
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Gives up ownership without closing; the caller owns the result.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  void close() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};
