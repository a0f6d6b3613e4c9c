#include "corvane/file_upload.h"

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

void FileUpload::remove_tmpfile() const noexcept { remove_if_present(tmpfile_->path()); }

}  // namespace Corvane
