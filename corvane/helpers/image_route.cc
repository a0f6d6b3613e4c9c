#include "corvane/helpers/image_route.h"

#include <string>

#include "corvane/ext/context.h"
#include "corvane/helpers/send_file.h"
#include "corvane/param_parser.h"
#include "corvane/release.h"
#include "platform/fs/file.h"

namespace Corvane {
namespace {

constexpr std::string_view IMAGE_FOLDER = "lib/corvane/images/";

// The older release's sender: the bytes as they are, whatever the file or the
// request's headers. A HEAD answer is written whole too: the older output close
// takes its length from the bytes written, and the HTTP layer drops them.
void send_bytes(HTTP::ServerResponse& response, const std::string& path) {
  File file(path);
  response.set_content_type("application/octet-stream");
  response.set_content_length(file.size());
  copy_stream(file, response);
}

}  // namespace

void image_route(HTTP::ServerContext& context) {
  std::string name(params(context)->url().find("image").value_or(""));
  const std::string path = File::expand_path(std::string(IMAGE_FOLDER) + name);
  const std::string folder = File::expand_path(IMAGE_FOLDER) + "/";
  if (path.starts_with(folder) && File::exists(path)) {
    if constexpr (Release::kOlderImageSender) {
      send_bytes(context.response(), path);
    } else {
      send_file(context, path);
    }
    return;
  }
  HTTP::ServerResponse& response = context.response();
  response.set_status(404);
  response.write("");
  response.close();
}

}  // namespace Corvane
