#include "corvane/static_file_handler.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "corvane/config.h"
#include "corvane/helpers/send_file.h"
#include "platform/fs/file.h"
#include "platform/uri/uri.h"

namespace Corvane {
namespace {

[[nodiscard]] bool ends_with_slash(std::string_view path) {
  return !path.empty() && path.back() == '/';
}

// The status of `path`, absent when it cannot be read (nothing there), as
// File::exists() sees it.
[[nodiscard]] std::optional<File::Info> status_of(const std::string& path, bool follow_symlinks) {
  try {
    return File::info(path, follow_symlinks);
  } catch (const File::Error&) {
    return std::nullopt;
  }
}

// Opens what `path` names for reading, not waiting: opening a FIFO must not
// wait for a writer, which would stop every task of the server. Without
// `follow_symlinks` a link as the last component is not opened; the file's
// status then stands for the path's own (what lstat() gives) as well as for
// what it names, from one open and one fstat. Absent when it cannot be opened.
class NonBlockingFile final : public File {
 public:
  [[nodiscard]] static std::optional<File> open(const std::string& path, bool follow_symlinks) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_symlinks ? 0 : O_NOFOLLOW);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    return NonBlockingFile(path, fd);
  }

 private:
  NonBlockingFile(std::string path, int fd) noexcept : File(std::move(path), fd) {}
};

// What the path itself is (`link`) and what it names (`target`), with the
// file open when it is one, from as few calls as it takes.
struct Found {
  std::optional<File::Info> link;
  std::optional<File::Info> target;
  std::optional<File> file;
};

[[nodiscard]] Found find(const std::string& path) {
  Found found;
  if ((found.file = NonBlockingFile::open(path, /*follow_symlinks=*/false))) {
    found.link = found.target = found.file->info();
    if (found.target->directory()) found.file.reset();  // listed or passed on, never read
    return found;
  }
  // Nothing there (most requests that reach the routes): a status call would say the same.
  if (errno == ENOENT || errno == ENOTDIR) return found;
  // A link, or a path that cannot be opened: the status calls say which.
  found.link = status_of(path, /*follow_symlinks=*/false);
  if (found.link && found.link->symlink()) {
    found.target = status_of(path, /*follow_symlinks=*/true);
  } else {
    found.target = found.link;
  }
  return found;
}

}  // namespace

void StaticFileHandler::call(HTTP::ServerContext& context) {
  const HTTP::Request& request = context.request();
  // The root always belongs to the routes, even over an index file.
  if (request.path() == "/") return call_next(context);
  if (request.method() != "GET" && request.method() != "HEAD") return call_next(context);
  const Config::StaticOptions& options = config().static_options;
  const bool asks_for_directory = ends_with_slash(request.path());
  const std::string decoded = URI::decode(request.path());
  if (decoded.find('\0') != std::string::npos) return context.response().set_status(400);

  std::string normal = File::expand_path(decoded, "/");
  if (asks_for_directory && !ends_with_slash(normal)) normal += '/';
  const bool wants_directory = ends_with_slash(normal);
  const std::string file_path = File::join(public_dir(), normal);
  Found found = find(file_path);
  const std::optional<File::Info>& target = found.target;
  const bool directory = target && target->directory();
  if (decoded != normal || (directory && !wants_directory)) {
    return redirect_to(context, directory && !wants_directory ? normal + '/' : normal);
  }

  if (directory) {
    const auto* map = std::get_if<OrderedMap<std::string, bool>>(&options);
    if (!map || !(*map)["dir_listing"]) return call_next(context);
    context.response().set_content_type("text/html");
    return directory_listing(context.response(), decoded, file_path);
  }
  if (!target) return call_next(context);
  if (set_etag(context, *found.link)) return;
  if (!found.file) found.file = NonBlockingFile::open(file_path, /*follow_symlinks=*/true);
  // What cannot be opened is opened once more the ordinary way, to fail with its reason.
  if (!found.file) found.file.emplace(file_path);
  send_file(context, file_path, *target, *found.file);
}

bool StaticFileHandler::set_etag(HTTP::ServerContext& context, const File::Info& link) {
  HTTP::ServerResponse& response = context.response();
  const std::string tag = "W/\"" + std::to_string(link.modification_time.to_unix()) + "\"";
  response.headers().set("ETag", tag);
  std::optional<std::string_view> held = context.request().headers().get("If-None-Match");
  if (!held || *held != tag) return false;
  response.headers().erase("Content-Type");
  response.set_content_length(0);
  response.set_status(304);
  return true;
}

}  // namespace Corvane
