// A new file with a unique name in the temporary folder, open for reading and
// writing. Uploaded form files are copied into one:
//
//   Tempfile upload;                 // "/tmp/.a1B2c3", or under $TMPDIR
//   File copy(upload.path(), File::Mode::Write);
//   copy_stream(part_body, copy);
//   copy.close();
//
// The folder is Dir::tempdir(): the one named by the environment variable TMPDIR,
// or "/tmp" when it is unset or empty. The name is the given prefix, "." and six characters that
// the system chooses (mkstemp's template "<prefix>.XXXXXX"), so concurrent callers
// never share a file. The file is not removed when the object goes: delete it with
// File::delete_(path()) when it is no longer wanted.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/fs/dir.h"
#include "platform/fs/file.h"

class Tempfile final : public File {
 public:
  // Creates the file and keeps its descriptor open. Throws File::Error naming
  // "mkstemp" and the template when the system refuses, and ArgumentError when
  // `prefix` holds a "/" or a NUL byte.
  explicit Tempfile(std::string_view prefix = "");

 private:
  struct Created {
    std::string path;
    int fd;
  };
  explicit Tempfile(Created created) noexcept : File(std::move(created.path), created.fd) {}
  [[nodiscard]] static Created create(std::string_view prefix);
};
