#include "corvane/helpers/image_route.h"

namespace Corvane {

// Until images are served: 404 with an empty body, the response closed here.
void image_route(HTTP::ServerContext& context) {
  context.response().set_status(404);
  context.response().close();
}

}  // namespace Corvane
