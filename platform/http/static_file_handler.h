// The base of a handler that serves a folder of files: it holds the folder and
// the two answers such a handler gives besides files, a redirect to a path's
// normal form and the HTML listing of a directory. A derived handler decides
// which to give in its call():
//
//   class Files final : public HTTP::StaticFileHandler {
//    public:
//     using StaticFileHandler::StaticFileHandler;
//     void call(HTTP::Server::Context& context) override {
//       if (needs_slash) return redirect_to(context, "/docs/");
//       context.response().set_content_type("text/html");
//       directory_listing(context.response(), "/docs/", public_dir() + "/docs");
//     }
//   };
#pragma once

#include <string>
#include <string_view>

#include "platform/http/handler.h"
#include "platform/io/io.h"

namespace HTTP {

class StaticFileHandler : public Handler {
 public:
  // Serves `public_dir`, taken from the current directory when relative and kept
  // as an absolute path in normal form. Throws File::Error when the current
  // directory cannot be read.
  explicit StaticFileHandler(std::string_view public_dir);

  // The folder, absolute, without a trailing "/".
  [[nodiscard]] const std::string& public_dir() const noexcept { return public_dir_; }

  // Answers status 302 with "Location" set to `target` percent-encoded (every
  // byte but ASCII letters, digits, "-", ".", "_", "~" and "/") and an empty body.
  static void redirect_to(ServerContext& context, std::string_view target);

  // Writes the HTML listing of the directory `directory` to `output`, titled with
  // `request_path` (the decoded path the client asked for). Entries come in the
  // order the system returns them; "." and ".." get no link. Each link is
  // `request_path` percent-encoded as for redirect_to() without its trailing
  // "/", then "/" and the entry's name with "/" encoded too. Throws File::Error
  // when the directory cannot be read; the directory is closed first, and the
  // page may be written in part.
  static void directory_listing(IO& output, std::string_view request_path,
                                std::string_view directory);

 private:
  std::string public_dir_;
};

}  // namespace HTTP
