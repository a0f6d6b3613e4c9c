#include "corvane/file_upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/file.h"

namespace Corvane {

namespace {

void remove_if_present(const std::string& path) noexcept {
  // unlink itself, not File::delete_: this runs on failure paths and in
  // destructors, where a second exception has nowhere to go.
  ::unlink(path.c_str());
}

// Writes the part's content through a second handle on the temporary file, closed
// before this returns also when the copy fails (the File's destructor). A failed
// copy removes the file: no upload value would name it, so nothing else could.
void copy_content(IO& content, const std::string& path) {
  try {
    File copy(path, File::Mode::Write);
    copy_stream(content, copy);
    copy.close();
  } catch (...) {
    remove_if_present(path);
    throw;
  }
}

}  // namespace

FileUpload::FileUpload(HTTP::FormData::Part& upload)
    : tmpfile_(std::make_shared<Tempfile>()),
      filename_(upload.filename()),
      headers_(upload.headers()),
      creation_time_(upload.creation_time()),
      modification_time_(upload.modification_time()),
      read_time_(upload.read_time()),
      size_(upload.size()) {
  copy_content(upload.body(), tmpfile_->path());
}

void FileUpload::remove_tmpfile() const noexcept {
  const std::string& path = tmpfile_->path();
  if (tmpfile_->closed()) {
    remove_if_present(path);
    return;
  }
  // Only while the path still names this upload's file: once a block has moved
  // it away, another upload may have been given the same name.
  struct stat own {};
  struct stat named {};
  if (::fstat(tmpfile_->fd(), &own) != 0 || ::lstat(path.c_str(), &named) != 0) return;
  if (own.st_dev == named.st_dev && own.st_ino == named.st_ino) remove_if_present(path);
}

}  // namespace Corvane
