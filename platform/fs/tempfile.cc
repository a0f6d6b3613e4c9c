/*
 * Creates a uniquely named file with mkstemp and hands its path and descriptor to File, which owns
 * them from then on.
 */
#include "platform/fs/tempfile.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <vector>

Tempfile::Tempfile(std::string_view prefix) : Tempfile(create(prefix)) {}

Tempfile::Created Tempfile::create(std::string_view prefix) {
  check_no_null_byte(prefix);
  if (prefix.find('/') != std::string_view::npos) {
    throw ArgumentError("Tempfile prefix holds a \"/\"");
  }
  std::string path = Dir::tempdir();
  if (path != "/") path.push_back('/');
  path.append(prefix).append(".XXXXXX");
  // mkstemp overwrites the X's in place, so it gets a writable copy ending in NUL; `path` keeps
  // the template for the error message.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw File::Error("mkstemp", path, errno);
  // A child process started later must not inherit the upload's descriptor.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Created{std::string(name.data()), fd};
}
