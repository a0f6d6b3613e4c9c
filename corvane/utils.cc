#include "corvane/utils.h"

namespace Corvane::Utils {

std::string_view mime_type(std::string_view) { return "application/octet-stream"; }
bool zip_types(std::string_view) { return false; }

}  // namespace Corvane::Utils
