#include "platform/runtime/stdio.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Stdio {

void line_buffer() noexcept {
  static const bool done = [] {
    // setvbuf is only valid before the stream's first I/O, hence once, early.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    return true;
  }();
  (void)done;
}

void puts(std::string_view text) {
  // Locked as one write, so the line end stays with its text.
  ::flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  ::funlockfile(stdout);
}

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::optional<std::string> read_line() {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = ::getline(&buffer, &capacity, stdin);
  std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  if (length < 0) return std::nullopt;
  std::string line(buffer, static_cast<std::size_t>(length));
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return line;
}

bool stdout_tty() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace Stdio
