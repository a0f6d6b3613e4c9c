// Serves what lies in the public folder to GET and HEAD requests: files with a
// weak ETag (304 when the client holds the file already), a 302 to the normal
// form of a path that is not in it or names a directory without its "/", and
// the HTML listing of a directory when the option "dir_listing" is on.
// Everything else, the path "/" above all, goes on to the next handler:
//
//   auto files = std::make_shared<Corvane::StaticFileHandler>("./public");
//
// A file is looked for only under the normal form of the decoded request path
// joined to the public folder, so no request path reaches a file outside it
// (links inside the folder are followed). A decoded path holding NUL is
// answered 400 with an empty body.
#pragma once

#include <string_view>

#include "platform/fs/file.h"
#include "platform/http/context.h"
#include "platform/http/static_file_handler.h"

namespace Corvane {

class StaticFileHandler : public HTTP::StaticFileHandler {
 public:
  // Serves `public_folder`, expanded against the current directory once, here.
  explicit StaticFileHandler(std::string_view public_folder)
      : HTTP::StaticFileHandler(public_folder) {}

  // Serves the request or passes it on. Throws KeyError ‘Missing hash key:
  // "dir_listing"’ for a directory when the options map lacks the entry,
  // File::Error when a file or directory goes away or cannot be read, and what
  // send_file() throws. May suspend the calling task while the answer goes out.
  void call(HTTP::ServerContext& context) override;

 private:
  // Sets "ETag" to W/"seconds", the modification time of the path itself (`link`,
  // a link's own time). True when the request's "If-None-Match" equals it as
  // text: the answer is then a finished 304 without "Content-Type" or body.
  bool set_etag(HTTP::ServerContext& context, const File::Info& link);
};

}  // namespace Corvane
