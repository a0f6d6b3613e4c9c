// The framework's two extension tables: the content type a file is sent with,
// and whether its kind gains from compression.
//
//   Corvane::Utils::mime_type("public/css/site.css");   // "text/css"
//   Corvane::Utils::mime_type("README");                // "application/octet-stream"
//   Corvane::Utils::zip_types("app.js");                // true
//
// The extension is that of the path's last component, from its last "." to its
// end, when that "." is neither the component's first nor its last character;
// it is compared byte for byte, so ".PNG" is not ".png". Neither call fails.
#pragma once

#include <string_view>

namespace Corvane::Utils {

// The content type for the extension of `path`; "application/octet-stream" for
// one not in the table or none at all.
[[nodiscard]] std::string_view mime_type(std::string_view path) noexcept;

// True when the extension of `path` is one of the twelve text and font types
// that are worth compressing; images, ".ico" and ".mp4" are not.
[[nodiscard]] bool zip_types(std::string_view path) noexcept;

}  // namespace Corvane::Utils
