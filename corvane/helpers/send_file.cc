#include "corvane/helpers/send_file.h"

namespace Corvane {

void send_file(HTTP::ServerContext& context, std::string_view) {
  context.response().set_status(404);
}

}  // namespace Corvane
