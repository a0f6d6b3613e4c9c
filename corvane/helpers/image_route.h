// The block of the framework's own image route, GET "/__corvane__/:image": the
// images of the built-in error pages, from "lib/corvane/images/" under the
// current directory.
//
//   get("/__corvane__/:image", Corvane::image_route);
//
// A name that leaves the folder ("../../etc/passwd", or "." for the folder
// itself) or names nothing gets status 404 with an empty body, sent at once.
#pragma once

#include "platform/http/context.h"

namespace Corvane {

// Sends the image named by the URL parameter "image", or the 404 answer.
// Throws ArgumentError when the name holds NUL, and what send_file() throws.
// May suspend the calling task while the answer goes out.
void image_route(HTTP::ServerContext& context);

}  // namespace Corvane
