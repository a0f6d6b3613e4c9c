/*
 * Checks File, its path helpers and copy_stream, first on path texts and then on real files in a
 * folder made anew for each test. Tables pair path texts with the expected result. The failure
 * cases compare whole messages, which pins the name of the system call as well as the system's
 * English wording. The copying cases use streams in memory, one of which gives out a single byte
 * per read.
 */
#include "platform/fs/file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/dir.h"
#include "platform/fs/fs_test_support.h"

namespace {

using ::testing::ThrowsMessage;

TEST(File, ExpandPath) {
  struct Row {
    std::string_view path;
    std::string_view dir;
    std::string_view expanded;
  };
  const Row rows[] = {
      {"/a/../site.css", "/", "/site.css"},
      {"/a//site.css", "/", "/a/site.css"},
      {"/../notes.txt", "/", "/notes.txt"},  // ".." at the top stays at "/"
      {"/../../..", "/", "/"},
      {"/css/", "/", "/css"},  // no trailing "/"
      {"/", "/", "/"},
      {"", "/srv", "/srv"},
      {".", "/srv/www/", "/srv/www"},
      {"lib/images/../images/./404.png", "/srv", "/srv/lib/images/404.png"},
      {"../../notes.txt", "/srv/lib/images", "/srv/notes.txt"},
      {"a", "/srv/../x", "/x/a"},          // the folder is expanded too
      {"/abs/./p", "/ignored", "/abs/p"},  // an absolute path ignores the folder
      {"~/x", "/srv", "/srv/~/x"},         // "~" is an ordinary name
      {"a..b/...", "/", "/a..b/..."},
  };
  for (const Row& row : rows) {
    // Names the row in a failure, which the line number alone would not tell.
    SCOPED_TRACE(std::string(row.path) + " in " + std::string(row.dir));
    EXPECT_EQ(File::expand_path(row.path, row.dir), row.expanded);
  }
}

TEST(File, ExpandPathStartsFromCurrentDirectory) {
  std::string cwd = std::filesystem::current_path().string();
  // "x" need not exist: the ".." removes it from the text before the disk could matter.
  EXPECT_EQ(File::expand_path("x/../y"), File::join(cwd, "y"));
  EXPECT_EQ(Dir::current(), cwd);
  // A relative folder is itself taken from the current directory, which puts "sub" between the
  // two.
  EXPECT_EQ(File::expand_path("rel", "sub"), File::join({cwd, "sub", "rel"}));
}

TEST(File, JoinAndExtname) {
  EXPECT_EQ(File::join("/srv/public", "/css/site.css"), "/srv/public/css/site.css");
  EXPECT_EQ(File::join("/srv/public/", "/files/"), "/srv/public/files/");
  // The "/" of the first part is trimmed away and then put back as the joining slash, so the
  // result stays absolute and has no "//".
  EXPECT_EQ(File::join("/", "a"), "/a");
  EXPECT_EQ(File::join({"a//", "//b", "c/"}), "a/b/c/");
  // An empty last part still gets its joining slash.
  EXPECT_EQ(File::join("a", ""), "a/");

  struct Row {
    std::string_view path;
    std::optional<std::string_view> extension;
  };
  const Row rows[] = {
      {"site.css", ".css"},       {"/a/site.min.js", ".js"},   {"page.HTML", ".HTML"},
      {"README", std::nullopt},   {".htaccess", std::nullopt}, {"name.", std::nullopt},
      {"a.d/file", std::nullopt}, {"a/.b.txt", ".txt"},        {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(File::extname(row.path), row.extension);
  }
}

using FileOnDisk = ScratchFolder;

TEST_F(FileOnDisk, WriteThenReadBack) {
  std::string at = path("data.bin");
  // The explicit length keeps the NUL byte, where a plain literal would end after "a". The content
  // is 70003 bytes long, so it also shows that binary data comes back whole.
  std::string content = std::string("a\0b", 3) + std::string(70000, 'z');
  {
    File file(at, File::Mode::Write);
    file.write(content);
    file.close();
    EXPECT_TRUE(file.closed());
    file.close();  // at most once
  }
  File file(at);
  EXPECT_EQ(file.path(), at);
  EXPECT_EQ(file.size(), content.size());
  EXPECT_EQ(file.read_all(), content);
  char buffer[8];
  // Reading again at the end keeps giving 0 and does not throw.
  EXPECT_EQ(file.read(buffer), 0u);

  File truncating(at, File::Mode::Write);  // an existing file is emptied
  // The size is already 0 while the file is still open, since opening it empties it before any
  // write.
  EXPECT_EQ(File::size(at), 0u);
}

TEST_F(FileOnDisk, MovedFileKeepsOneOwner) {
  File a(put("m.txt", "moved"));
  // Noted before the move, because `a` reports -1 afterwards.
  int fd = a.fd();
  File b(std::move(a));
  EXPECT_TRUE(a.closed());  // NOLINT(bugprone-use-after-move): the contract under test
  EXPECT_EQ(b.fd(), fd);
  File c(put("other.txt", "x"));
  int other = c.fd();
  c = std::move(b);  // closes what c held
  // F_GETFD fails on a number that is not open, which shows that the assignment closed it. Opening
  // another file before this line could reuse the number and spoil the check.
  EXPECT_EQ(::fcntl(other, F_GETFD), -1);
  EXPECT_EQ(c.read_all(), "moved");
}

TEST_F(FileOnDisk, FailuresNameCallPathAndSystemText) {
  std::string missing = path("missing.txt");
  EXPECT_THAT([&] { File file(missing); },
              ThrowsMessage<File::Error>("open '" + missing + "': No such file or directory"));
  // A try block instead of the matcher, because the fields of the error are checked and not just
  // its message.
  try {
    (void)File::info(missing);
    FAIL() << "no failure";
  } catch (const File::Error& error) {
    EXPECT_EQ(error.call(), "stat");
    EXPECT_EQ(error.path(), missing);
    EXPECT_EQ(error.error_number(), ENOENT);
    EXPECT_EQ(error.class_name(), "File::Error");
  }
  EXPECT_THAT([&] { File::delete_(missing); },
              ThrowsMessage<File::Error>("unlink '" + missing + "': No such file or directory"));
  EXPECT_THAT([&] { (void)File::info(missing, /*follow_symlinks=*/false); },
              ThrowsMessage<File::Error>("lstat '" + missing + "': No such file or directory"));

  File file(put("closed.txt", "x"));
  file.close();
  char buffer[4];
  // File throws EBADF itself once it is closed, and the text matches what the system would say for
  // that number.
  EXPECT_THAT([&] { (void)file.read(buffer); },
              ThrowsMessage<File::Error>("read '" + file.path() + "': Bad file descriptor"));
  File folder(root_);  // a directory opens for reading, but cannot be read
  EXPECT_THAT([&] { (void)folder.read(buffer); },
              ThrowsMessage<File::Error>("read '" + root_ + "': Is a directory"));
}

TEST_F(FileOnDisk, NulByteIsRefusedBeforeAnyCall) {
  // The length 2 is needed here too, or the literal would end at its first byte and add nothing to
  // the path.
  const std::string with_nul = path("a") + std::string("\0b", 2);
  put("a", "exists");  // the part before the NUL names a real file
  auto refused = ThrowsMessage<ArgumentError>("String contains null byte");
  EXPECT_THAT([&] { File file(with_nul); }, refused);
  // The queries answer false on failures of the system, but a NUL byte throws even from them.
  EXPECT_THAT([&] { (void)File::exists(with_nul); }, refused);
  EXPECT_THAT([&] { (void)File::info(with_nul); }, refused);
  EXPECT_THAT([&] { File::delete_(with_nul); }, refused);
  EXPECT_THAT([&] { (void)File::expand_path(std::string("a\0", 2), "/"); }, refused);
  // The refused delete_ must not have reached unlink, which would have removed "a".
  EXPECT_TRUE(File::exists(path("a")));
}

TEST_F(FileOnDisk, StatusWithAndWithoutFollowingLinks) {
  std::string target = put("target.css", "12345");
  std::string link = path("link.css");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Distinct times for the file and the link itself.
  const timespec file_times[2] = {{1500000000, 0}, {1500000000, 0}};
  const timespec link_times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), file_times, 0), 0);
  // Without AT_SYMLINK_NOFOLLOW this would change the time of the target, and the two statuses
  // could not be told apart by it.
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);

  File::Info followed = File::info(link);
  EXPECT_TRUE(followed.file());
  // The 5 bytes of "12345" belong to the target; a link's own size is the length of the path it
  // holds.
  EXPECT_EQ(followed.size, 5u);
  EXPECT_EQ(followed.modification_time.to_unix(), 1500000000);
  File::Info own = File::info(link, /*follow_symlinks=*/false);
  EXPECT_TRUE(own.symlink());
  EXPECT_EQ(own.modification_time.to_unix(), 1600000000);
  // Status by descriptor and status by path must agree on the same file.
  EXPECT_EQ(File(target).info().modification_time, followed.modification_time);

  EXPECT_TRUE(File::exists(link));
  EXPECT_TRUE(File::file(link));
  EXPECT_FALSE(File::directory(link));
  EXPECT_TRUE(File::directory(root_));
  EXPECT_FALSE(File::file(root_));
  EXPECT_TRUE(File::info(root_).directory());

  // The link now leads nowhere, so queries that follow it fail, while lstat still finds the link
  // itself.
  File::delete_(target);
  EXPECT_FALSE(File::exists(link));  // a link to nothing does not exist
  EXPECT_FALSE(File::file(link));
  EXPECT_TRUE(File::info(link, /*follow_symlinks=*/false).symlink());
  File::delete_(link);  // removes the link, not what it names
  // is_symlink looks at the link itself; File::exists was false before the removal and would prove
  // nothing.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// Hands out one byte per read, as a slow connection may.
class TrickleIO final : public IO {
 public:
  explicit TrickleIO(std::string text) : text_(std::move(text)) {}
  std::size_t read(std::span<char> buffer) override {
    // The 0 at the end of the text is what stops copy_stream when its limit is not reached.
    if (at_ == text_.size() || buffer.empty()) return 0;
    buffer[0] = text_[at_++];
    return 1;
  }
  void write(std::string_view) override {}

 private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST(CopyStream, CopiesToTheEndOrTheLimit) {
  std::string text(40000, 'q');
  // 40000 bytes need at least three pieces of at most 16384, and the different last byte shows
  // that the tail arrives in its place.
  text[39999] = '!';
  MemoryIO source(text), all;
  EXPECT_EQ(copy_stream(source, all), text.size());
  EXPECT_EQ(all.written(), text);

  MemoryIO limited_source(text), limited;
  // 20000 lies between one and two full pieces, so the second request has to be cut short.
  EXPECT_EQ(copy_stream(limited_source, limited, 20000), 20000u);
  EXPECT_EQ(limited.written(), text.substr(0, 20000));
  EXPECT_EQ(limited_source.read_all().size(), 20000u);  // nothing read past the limit

  TrickleIO trickle("abc");
  MemoryIO out;
  // Each read gives one byte of the many asked for, which must not be taken for the end.
  EXPECT_EQ(copy_stream(trickle, out, 100), 3u);  // the source ends first
  EXPECT_EQ(out.written(), "abc");
  MemoryIO empty, none;
  // With a limit of 0 the loop is never entered, so the source is not read at all.
  EXPECT_EQ(copy_stream(empty, none, 0), 0u);
}

}  // namespace
