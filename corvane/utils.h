// The two extension tables of file sending.
#pragma once

#include <string_view>

namespace Corvane::Utils {

// The content type for `path`'s extension.
[[nodiscard]] std::string_view mime_type(std::string_view path);
// True when `path`'s extension gains from compression.
[[nodiscard]] bool zip_types(std::string_view path);

}  // namespace Corvane::Utils
