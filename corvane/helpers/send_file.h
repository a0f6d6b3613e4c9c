// Answers a request with one file from disk.
#pragma once

#include <string_view>

#include "platform/http/context.h"

namespace Corvane {

void send_file(HTTP::ServerContext& context, std::string_view path);

}  // namespace Corvane
