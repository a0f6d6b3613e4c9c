#include "corvane/static_file_handler.h"

#include <string>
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
  // One status call serves the tests below, the ETag and send_file(); only a
  // link needs a second one for what it points to.
  const std::optional<File::Info> link = status_of(file_path, /*follow_symlinks=*/false);
  const std::optional<File::Info> target =
      link && link->symlink() ? status_of(file_path, /*follow_symlinks=*/true) : link;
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
  if (set_etag(context, *link)) return;
  send_file(context, file_path, *target);
}

bool StaticFileHandler::etag(HTTP::ServerContext& context, std::string_view file_path) {
  return set_etag(context, File::info(file_path, /*follow_symlinks=*/false));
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
