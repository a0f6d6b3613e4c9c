// The framework's closing step for every response (installed on the server):
// "Content-Length" becomes the bytes written while the whole body is still
// buffered, or when a "Content-Range" is set; nothing for HEAD.
#pragma once

#include "platform/http/response.h"

namespace Corvane {

void close_output(HTTP::ServerResponse& response);

}  // namespace Corvane
