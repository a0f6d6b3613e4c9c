// Files on disk: an open file as an owning stream, the status of a path, and the
// operations on path texts that the framework's static files and uploads need:
//
//   File file("public/site.css");                 // opened for reading
//   File::Info info = file.info();                // size, modification time, type
//   std::string css = file.read_all();
//   file.close();                                 // or leave it to the destructor
//
//   File::expand_path("../a/./b", "/srv/www");    // "/srv/a/b"
//   File::join("/srv/public", "/css/site.css");   // "/srv/public/css/site.css"
//   File::extname("site.min.css");                // ".css"
//   File::info("link", /*follow_symlinks=*/false).modification_time;
//
// Every failure of the system is a File::Error naming the call, the path and the
// system's text. A path holding a NUL byte throws ArgumentError before any call,
// since the system would read only the part before it. Reads and writes block
// the thread; the files served here are local, so that stays short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/exception.h"
#include "platform/io/file_descriptor.h"
#include "platform/io/io.h"
#include "platform/time/time.h"

class File : public IO {
 public:
  // A failed system call: its message is the call, the quoted path when there is
  // one, ": " and the system's text for the error number, as in
  //   open '/srv/a.txt': No such file or directory
  //   mkstemp '/tmp/.XXXXXX': Permission denied
  class Error : public Exception {
   public:
    Error(std::string_view call, std::optional<std::string_view> path, int error_number);
    std::string_view class_name() const noexcept override { return "File::Error"; }
    // The system call that failed ("open", "stat", "mkstemp", ...).
    [[nodiscard]] const std::string& call() const noexcept { return call_; }
    [[nodiscard]] const std::optional<std::string>& path() const noexcept { return path_; }
    // The errno value, such as ENOENT.
    [[nodiscard]] int error_number() const noexcept { return error_number_; }

   private:
    std::string call_;
    std::optional<std::string> path_;
    int error_number_;
  };

  enum class Type { File, Directory, Symlink, Other };

  // What the system knows of a path.
  struct Info {
    std::uint64_t size;
    Time modification_time;  // read in UTC
    Type type;
    [[nodiscard]] bool file() const noexcept { return type == Type::File; }
    [[nodiscard]] bool directory() const noexcept { return type == Type::Directory; }
    [[nodiscard]] bool symlink() const noexcept { return type == Type::Symlink; }
  };

  enum class Mode {
    Read,   // an existing file, from its start
    Write,  // created when missing (permissions 0666 less the umask), else emptied
  };

  // Opens `path`. Throws File::Error ("open") when the system refuses.
  explicit File(std::string path, Mode mode = Mode::Read);
  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override { close(); }

  // Reads up to buffer.size() bytes at the current position; 0 at the end.
  // Throws File::Error ("read"), also after close().
  std::size_t read(std::span<char> buffer) override;
  // Writes every byte at the current position. Throws File::Error ("write").
  void write(std::string_view bytes) override;
  // Releases the descriptor; runs at most once. A failure of the system's close
  // is not reported: the descriptor is gone either way.
  void close() noexcept override;
  [[nodiscard]] bool closed() const noexcept override { return fd_.closed(); }

  // The path it was opened with.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // The status of the open file. Throws File::Error ("fstat").
  [[nodiscard]] Info info() const;
  [[nodiscard]] std::uint64_t size() const { return info().size; }
  // The descriptor, -1 once closed.
  [[nodiscard]] int fd() const noexcept { return fd_.get(); }

  // True when something exists at `path`, following symbolic links (a link to
  // nothing does not exist). False on any failure.
  [[nodiscard]] static bool exists(std::string_view path);
  // True when `path` names a regular file / a directory, following symbolic links.
  // False on any failure.
  [[nodiscard]] static bool file(std::string_view path);
  [[nodiscard]] static bool directory(std::string_view path);
  // The status of `path`; of a symbolic link itself when `follow_symlinks` is false.
  // Throws File::Error ("stat" or "lstat").
  [[nodiscard]] static Info info(std::string_view path, bool follow_symlinks = true);
  // The size of what `path` names, following symbolic links. Throws File::Error.
  [[nodiscard]] static std::uint64_t size(std::string_view path);
  // Removes the file `path`. Throws File::Error ("unlink").
  static void delete_(std::string_view path);

  // `path` as an absolute path: a relative path is taken from `dir` (itself
  // expanded against the current directory when relative; the current directory
  // when absent). Repeated "/" collapse, "." segments drop out, ".." removes the
  // segment before it and stays at "/" at the top; the result has no trailing "/"
  // ("/" alone excepted). Only the text is worked on: links are not resolved and
  // nothing need exist. "~" has no special meaning. Throws File::Error ("getcwd")
  // when the current directory is needed and cannot be read.
  [[nodiscard]] static std::string expand_path(std::string_view path,
                                               std::optional<std::string_view> dir = {});
  // The parts joined by single "/": the "/" at the end of one part and at the start
  // of the next become one; the first part's start and the last part's end are
  // kept ("a/", "/b/" gives "a/b/").
  [[nodiscard]] static std::string join(std::initializer_list<std::string_view> parts);
  [[nodiscard]] static std::string join(std::string_view a, std::string_view b) {
    return join({a, b});
  }
  // The extension of the last component of `path`: from its last "." to its end,
  // absent when that "." is its first or last character or there is none
  // ("README", ".htaccess", "name." have none). The view points into `path`.
  [[nodiscard]] static std::optional<std::string_view> extname(std::string_view path) noexcept;

 protected:
  // Takes ownership of an open descriptor, for files opened another way.
  File(std::string path, int fd) noexcept : path_(std::move(path)), fd_(fd) {}

 private:
  std::string path_;
  FileDescriptor fd_;
};

// Copies what `source` holds until its end into `destination`, in pieces of
// 16 KiB; returns the number of bytes copied. With `limit`, stops after that many
// bytes (fewer when the source ends first). Suspends the calling task when either
// stream does. Failures of either stream propagate.
std::uint64_t copy_stream(IO& source, IO& destination,
                          std::optional<std::uint64_t> limit = std::nullopt);

// Throws ArgumentError "String contains null byte" when `path` holds a NUL byte.
void check_no_null_byte(std::string_view path);
