// Internal to platform/http/.
//
// How long the server waits on a client, as the best servers do (nginx: 60 s
// for a request head and between two body reads, 75 s for an idle keep-alive
// connection). They are fixed, not options: a client past one has stalled or is
// holding the server's descriptors on purpose. On expiry the connection closes,
// after a 408 answer when a request head was cut short and nothing of an answer
// went out.
#pragma once

namespace HTTP::TimeLimits {

inline constexpr double TLS_HANDSHAKE_SECONDS = 60;
// From the first wait for the rest of a request head.
inline constexpr double REQUEST_HEAD_SECONDS = 60;
// For each wait for more of a request body.
inline constexpr double BODY_READ_SECONDS = 60;
// For a kept connection's wait for its next request.
inline constexpr double IDLE_SECONDS = 75;

// The limit in force for `seconds`: itself, unless a test scaled them all.
[[nodiscard]] double in_force(double seconds) noexcept;

}  // namespace HTTP::TimeLimits

namespace HTTP::testing {
// For tests only: every time limit is `factor` times its constant from now on.
void scale_time_limits(double factor) noexcept;
}  // namespace HTTP::testing
