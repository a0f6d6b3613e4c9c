// One uploaded file of a multipart form: the part's content copied to a fresh
// temporary file, with what the client said about it (its file name, the
// part's headers, the dates and size of its Content-Disposition):
//
//   const Corvane::FileUpload& upload = Corvane::params(context)->files()["avatar"];
//   upload.filename();                                   // "me.png"; "" for an empty input
//   std::filesystem::rename(upload.tmpfile().path(), kept);   // to keep it
//
// The temporary file lives in $TMPDIR (or "/tmp") under a name the system
// chooses; the client's file name is never used for it. The framework removes
// it when the request ends, so a block that wants to keep a file moves or
// copies it before it returns. Copies of a value share the one file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/tempfile.h"
#include "platform/multipart/multipart.h"
#include "platform/time/time.h"

namespace Corvane {

class FileUpload {
 public:
  // Copies the content of `upload` to a new temporary file before it returns,
  // streaming it: the content is never held whole. Throws File::Error naming
  // "mkstemp" when the file cannot be made, and whatever the part's stream or
  // the write throw when the copy fails; the temporary file is then gone again.
  explicit FileUpload(HTTP::FormData::Part& upload);

  // The file holding the content. Its own descriptor, opened when it was made,
  // stays open until the last copy of this value goes.
  [[nodiscard]] Tempfile& tmpfile() const noexcept { return *tmpfile_; }
  // The "filename" parameter as sent, also when empty.
  [[nodiscard]] const std::optional<std::string>& filename() const noexcept { return filename_; }
  // The part's own headers.
  [[nodiscard]] const HTTP::Multipart::Headers& headers() const noexcept { return headers_; }
  // The "creation-date", "modification-date" and "read-date" parameters; absent
  // when missing or not a date.
  [[nodiscard]] const std::optional<Time>& creation_time() const noexcept { return creation_time_; }
  [[nodiscard]] const std::optional<Time>& modification_time() const noexcept {
    return modification_time_;
  }
  [[nodiscard]] const std::optional<Time>& read_time() const noexcept { return read_time_; }
  // The "size" parameter as the client gave it; absent when missing or no number.
  [[nodiscard]] const std::optional<std::uint64_t>& size() const noexcept { return size_; }

  // Deletes the temporary file when its path still names it: a file that a block
  // moved away is left alone, and so is whatever took its name afterwards. Runs
  // at the end of the request, from destructors, so it never throws: a file the
  // system refuses to delete stays where it is.
  void remove_tmpfile() const noexcept;

 private:
  std::shared_ptr<Tempfile> tmpfile_;
  std::optional<std::string> filename_;
  HTTP::Multipart::Headers headers_;
  std::optional<Time> creation_time_;
  std::optional<Time> modification_time_;
  std::optional<Time> read_time_;
  std::optional<std::uint64_t> size_;
};

}  // namespace Corvane
