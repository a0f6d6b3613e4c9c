/*
 * Wraps the POSIX file calls in an owning stream and in queries by path, and works on path texts.
 * Calls that must succeed turn errno into File::Error at once, while the yes/no queries go through
 * try_stat() and answer false instead. Paths handed to the system are first checked for NUL bytes
 * and copied where they arrive as views, which need not be terminated. Joining, expanding and
 * taking extensions never look at the named file, and copy_stream() relies only on the IO
 * interface, so it serves other streams too.
 */
#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/fs/dir.h"

namespace {

std::string error_message(std::string_view call, std::optional<std::string_view> path,
                          int error_number) {
  std::string message(call);
  if (path) message.append(" '").append(*path).append("'");
  return message + ": " + std::system_category().message(error_number);
}

// Symlink can come only from lstat(), as stat() and fstat() report on the target.
File::Type type_of(mode_t mode) {
  if (S_ISREG(mode)) return File::Type::File;
  if (S_ISDIR(mode)) return File::Type::Directory;
  if (S_ISLNK(mode)) return File::Type::Symlink;
  return File::Type::Other;
}

File::Info info_of(const struct stat& status) {
  return File::Info{static_cast<std::uint64_t>(status.st_size),
                    Time::from_unix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec),
                    type_of(status.st_mode)};
}

// stat(2) of `path`; absent on any failure.
std::optional<struct stat> try_stat(std::string_view path) {
  // A NUL byte throws ArgumentError instead of giving an absent status, so the yes/no queries can
  // throw as well.
  check_no_null_byte(path);
  struct stat status {};
  if (::stat(std::string(path).c_str(), &status) != 0) return std::nullopt;
  return status;
}

}  // namespace

void check_no_null_byte(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    throw ArgumentError("String contains null byte");
  }
}

// The error number arrives as an argument, read from errno before the strings here are built,
// since allocating could change it.
File::Error::Error(std::string_view call, std::optional<std::string_view> path, int error_number)
    : Exception(error_message(call, path, error_number)),
      call_(call),
      path_(path ? std::optional<std::string>(*path) : std::nullopt),
      error_number_(error_number) {}

File::File(std::string path, Mode mode) : path_(std::move(path)) {
  // Checks the member, because the parameter has already been moved from.
  check_no_null_byte(path_);
  int flags = mode == Mode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  // O_CLOEXEC keeps the descriptor out of programs started later; the permissions matter only when
  // the file is created.
  fd_ = FileDescriptor(::open(path_.c_str(), flags | O_CLOEXEC, 0666));
  // A failed open gives -1, which counts as closed. Nothing that may change errno should come
  // between the open and this line.
  if (fd_.closed()) throw Error("open", path_, errno);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);  // closes the descriptor held so far
  }
  return *this;
}

// Retries only when a signal interrupted the call. A short read is returned as it is, so callers
// needing more must loop; an empty buffer also gives 0, just like the end of the file.
std::size_t File::read(std::span<char> buffer) {
  if (fd_.closed()) throw Error("read", path_, EBADF);
  while (true) {
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw Error("read", path_, errno);
  }
}

void File::write(std::string_view bytes) {
  if (fd_.closed()) throw Error("write", path_, EBADF);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("write", path_, errno);
    }
    // The system may take only part: of 10 bytes with 4 written, the remaining 6 go into the next
    // call. If a later call fails, the earlier bytes stay written.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void File::close() noexcept { fd_.close(); }

File::Info File::info() const {
  struct stat status {};
  // After close() the descriptor is -1, so fstat() fails with EBADF and this throws.
  if (::fstat(fd_.get(), &status) != 0) throw Error("fstat", path_, errno);
  return info_of(status);
}

// False does not prove absence: a directory on the way that may not be searched gives it too.
bool File::exists(std::string_view path) { return try_stat(path).has_value(); }

bool File::file(std::string_view path) {
  std::optional<struct stat> status = try_stat(path);
  return status && S_ISREG(status->st_mode);
}

bool File::directory(std::string_view path) {
  std::optional<struct stat> status = try_stat(path);
  return status && S_ISDIR(status->st_mode);
}

File::Info File::info(std::string_view path, bool follow_symlinks) {
  check_no_null_byte(path);
  std::string text(path);
  struct stat status {};
  int result = follow_symlinks ? ::stat(text.c_str(), &status) : ::lstat(text.c_str(), &status);
  if (result != 0) throw Error(follow_symlinks ? "stat" : "lstat", path, errno);
  return info_of(status);
}

std::uint64_t File::size(std::string_view path) { return info(path).size; }

void File::delete_(std::string_view path) {
  check_no_null_byte(path);
  // On a symbolic link this removes the link, not its target.
  if (::unlink(std::string(path).c_str()) != 0) throw Error("unlink", path, errno);
}

std::string File::expand_path(std::string_view path, std::optional<std::string_view> dir) {
  check_no_null_byte(path);
  std::string full;
  if (path.starts_with('/')) {
    full = path;
  } else {
    // The inner call passes no directory, so a relative `dir` is resolved against the current one
    // and the recursion stops there.
    full = dir ? expand_path(*dir) : Dir::current();
    full.append("/").append(path);
  }

  // The views point into `full`, which must stay unchanged until the result is built. From
  // "/srv/www/../a/./b" the list grows to srv, www; ".." drops www, "." is skipped, and "/srv/a/b"
  // remains.
  std::vector<std::string_view> segments;
  std::string_view rest = full;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // The last segment has no slash after it. Without this case npos + 1 would wrap to 0 and the
    // loop would never end.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return "/";
  std::string expanded;
  for (std::string_view segment : segments) expanded.append("/").append(segment);
  return expanded;
}

// Only slashes at the seams are touched: "/" and "a" give "/a", "a" and "" give "a/", and ".."
// segments stay in the text for expand_path() to resolve.
std::string File::join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  std::size_t index = 0;
  for (std::string_view part : parts) {
    if (index > 0) {
      while (part.starts_with('/')) part.remove_prefix(1);
      while (joined.ends_with('/')) joined.pop_back();
      joined.push_back('/');
    }
    joined.append(part);
    ++index;
  }
  return joined;
}

std::optional<std::string_view> File::extname(std::string_view path) noexcept {
  // Cutting at the last slash first keeps dots in directory names out, so "v1.2/readme" has no
  // extension.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot);
}

std::uint64_t copy_stream(IO& source, IO& destination, std::optional<std::uint64_t> limit) {
  // On the heap: tasks run on small stacks.
  std::vector<char> buffer(16 * 1024);
  std::uint64_t copied = 0;
  while (!limit || copied < *limit) {
    std::size_t want = buffer.size();
    // With a limit of 20000 the first read asks for 16384 bytes and the next for at most 3616. The
    // minimum is taken in 64 bits, before the cast could shorten a large limit.
    if (limit) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *limit - copied));
    std::size_t n = source.read(std::span<char>(buffer.data(), want));
    // The loop condition keeps `want` above 0, so 0 here can only mean the end of the source.
    if (n == 0) break;
    // Only the `n` bytes just read are valid; the rest of the buffer may hold an earlier piece.
    destination.write(std::string_view(buffer.data(), n));
    copied += n;
  }
  return copied;
}
