/*
 * Checks Dir and Tempfile against a scratch folder on the real file system, including the exact
 * texts of their errors. TmpdirSetting changes TMPDIR for one scope, which steers Dir::tempdir()
 * and through it the place where a Tempfile is created. The setting must therefore come before the
 * Tempfile that depends on it.
 */
#include "platform/fs/dir.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "platform/fs/fs_test_support.h"
#include "platform/fs/tempfile.h"

namespace {

using ::testing::ThrowsMessage;
using ::testing::UnorderedElementsAre;

using DirOnDisk = ScratchFolder;

TEST_F(DirOnDisk, EntriesInSystemOrderWithDotEntries) {
  put("a.txt", "");
  put("b c.txt", "");
  std::filesystem::create_directory(path("sub"));
  std::vector<std::string> names = Dir::entries(root_);
  // The system promises no order, so only the set of names can be checked here.
  EXPECT_THAT(names, UnorderedElementsAre(".", "..", "a.txt", "b c.txt", "sub"));

  Dir dir(root_);
  std::vector<std::string> read;
  while (std::optional<std::string> name = dir.read()) read.push_back(*name);
  EXPECT_EQ(read, names);  // one order, the system's, both ways
  // Reading on after the end gives the absent value again and no error.
  EXPECT_EQ(dir.read(), std::nullopt);
  dir.close();
  EXPECT_TRUE(dir.closed());
  dir.close();
  // The path outlives the handle, so the error can still name it.
  EXPECT_THAT([&] { (void)dir.read(); },
              ThrowsMessage<File::Error>("readdir '" + root_ + "': Bad file descriptor"));
}

TEST_F(DirOnDisk, OpenFailuresNameThePath) {
  std::string missing = path("nope");
  EXPECT_THAT([&] { Dir dir(missing); },
              ThrowsMessage<File::Error>("opendir '" + missing + "': No such file or directory"));
  std::string file = put("plain", "x");
  EXPECT_THAT([&] { (void)Dir::entries(file); },
              ThrowsMessage<File::Error>("opendir '" + file + "': Not a directory"));
}

// Sets TMPDIR for one test, or unsets it, and puts back what was there.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(std::optional<std::string> value) {
    // Copies the text, since setenv() may invalidate what getenv() returned. old_ stays absent if
    // the variable was unset, which the destructor tells apart from empty.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TmpdirSetting() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

using TempfileOnDisk = ScratchFolder;

TEST_F(TempfileOnDisk, CreatedUnderTmpdirWithDotAndSixCharacters) {
  // The added "/" shows that tempdir() strips it.
  TmpdirSetting tmpdir(root_ + "/");
  EXPECT_EQ(Dir::tempdir(), root_);
  Tempfile first;
  Tempfile second;
  // Puts a backslash before each character special to a regex, so that the folder matches
  // literally: "/tmp/a.b" becomes "/tmp/a\.b".
  const std::regex name(std::regex_replace(root_, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                        "/\\.[A-Za-z0-9]{6}");
  EXPECT_TRUE(std::regex_match(first.path(), name)) << first.path();
  EXPECT_NE(first.path(), second.path());
  EXPECT_TRUE(std::filesystem::is_regular_file(first.path()));
  // Close-on-exec keeps the descriptor from leaking into programs the process starts.
  EXPECT_EQ(::fcntl(first.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  Tempfile prefixed("upload");
  // Seven characters cover "upload" and the dot; the random part follows.
  EXPECT_EQ(std::filesystem::path(prefixed.path()).filename().string().substr(0, 7), "upload.");
  EXPECT_THAT([] { Tempfile bad("a/b"); },
              ThrowsMessage<ArgumentError>("Tempfile prefix holds a \"/\""));
}

TEST_F(TempfileOnDisk, UploadCopyThroughASecondHandle) {
  TmpdirSetting tmpdir(root_);
  std::string at;
  {
    Tempfile upload;
    at = upload.path();
    // Opening the path again gives this handle its own file offset. The one in upload stays at 0,
    // so read_all() below starts at the first byte.
    File copy(upload.path(), File::Mode::Write);
    MemoryIO part("uploaded bytes");
    copy_stream(part, copy);
    copy.close();
    EXPECT_FALSE(upload.closed());                   // the temporary file's own handle stays open
    EXPECT_EQ(upload.read_all(), "uploaded bytes");  // and reads what the copy wrote
  }
  EXPECT_EQ(content(at), "uploaded bytes");  // outlives the object
}

TEST_F(TempfileOnDisk, FolderFromEnvironmentOrTmp) {
  {
    // Each block restores TMPDIR at its end, before the next setting is made.
    TmpdirSetting unset(std::nullopt);
    EXPECT_EQ(Dir::tempdir(), "/tmp");
  }
  {
    TmpdirSetting empty("");
    EXPECT_EQ(Dir::tempdir(), "/tmp");
  }
  // tempdir() does not check that the folder exists, so the failure only shows when the file is
  // created.
  TmpdirSetting missing(root_ + "/missing");
  EXPECT_THAT([] { Tempfile file; },
              ThrowsMessage<File::Error>("mkstemp '" + root_ +
                                         "/missing/.XXXXXX': No such file or directory"));
}

}  // namespace
