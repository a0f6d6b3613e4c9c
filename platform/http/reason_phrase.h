// Internal to platform/http/.
//
// The reason phrase of a status code ("Not Found" for 404), the one table for
// status lines and for the server's own plain answers; empty for a code without
// a registered phrase, which is valid HTTP.
#pragma once

#include <string_view>

namespace HTTP {

[[nodiscard]] std::string_view reason_phrase(int status) noexcept;

}  // namespace HTTP
