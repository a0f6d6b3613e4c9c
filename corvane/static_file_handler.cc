#include "corvane/static_file_handler.h"

namespace Corvane {

void StaticFileHandler::call(HTTP::ServerContext& context) { call_next(context); }

}  // namespace Corvane
