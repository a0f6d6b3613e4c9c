// The block of the framework's own image route, "/__corvane__/:image".
#pragma once

#include "platform/http/context.h"

namespace Corvane {

void image_route(HTTP::ServerContext& context);

}  // namespace Corvane
