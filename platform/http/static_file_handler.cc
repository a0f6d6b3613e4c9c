/*
 * Answers with redirects and writes HTML directory listings for a handler rooted at a public
 * directory. A listing is built in a string and sent to the output in portions, with names escaped
 * one way for links and another for visible text.
 */
#include "platform/http/static_file_handler.h"

#include <optional>

#include "platform/fs/dir.h"
#include "platform/fs/file.h"
#include "platform/text/html.h"
#include "platform/uri/uri.h"

namespace HTTP {

StaticFileHandler::StaticFileHandler(std::string_view public_dir)
    : public_dir_(File::expand_path(public_dir)) {}

void StaticFileHandler::redirect_to(ServerContext& context, std::string_view target) {
  ServerResponse& response = context.response();
  response.set_status(302);
  response.headers().set("Location", URI::encode_path(target));
}

void StaticFileHandler::directory_listing(IO& output, std::string_view request_path,
                                          std::string_view directory) {
  std::string title = html_escape(request_path);
  std::string page;
  page.append("<!DOCTYPE html>\n<html lang=\"en\">\n  <head>\n    <title>Directory listing for ")
      .append(title)
      .append("</title>\n  </head>\n  <body>\n    <h2>Directory listing for ")
      .append(title)
      .append("</h2>\n    <hr/>\n    <ul>\n      ");
  // Dropping the final slash lets each link add exactly one: "/docs/" becomes "/docs" and gives
  // "/docs/a.txt", while "/" becomes empty and gives "/a.txt".
  std::string base = URI::encode_path(request_path);
  if (!base.empty() && base.back() == '/') base.pop_back();
  Dir entries{std::string(directory)};
  // Entries appear in the order the directory yields them; nothing sorts them.
  while (std::optional<std::string> name = entries.read()) {
    page.append("\n        ");
    if (*name == "." || *name == "..") continue;
    page.append("\n        <li>\n          <a href=\"")
        .append(base)
        .append("/")
        .append(URI::encode_component(*name))
        .append("\">");
    append_html_escape(page, *name);
    page.append("</a>\n        </li>\n      ");
    // Large folders go out as they are read rather than as one page in memory.
    if (page.size() >= ServerResponse::BUFFER_SIZE) {
      output.write(page);
      page.clear();
    }
  }
  entries.close();
  page.append("\n    </ul>\n  </body>\n</html>\n");
  // Sends whatever remains since the last flush, at the least the closing tags.
  output.write(page);
}

}  // namespace HTTP
