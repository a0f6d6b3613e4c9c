// Every way in which the two builds of the framework differ. The build defines
// CORVANE_OLDER_RELEASE for the older target (corvane_older); nothing else may
// test that macro. Code branches on these switches with `if constexpr`, so both
// sides are compiled and type-checked in both builds.
#pragma once

namespace Corvane::Release {

#ifdef CORVANE_OLDER_RELEASE
inline constexpr bool kOlder = true;
#else
inline constexpr bool kOlder = false;
#endif

// The chain has no WebSocket handler and no steps for custom handlers or
// filters (older); the current chain ends with the WebSocket and route handlers.
inline constexpr bool kChainWithExtensions = !kOlder;
// run() always creates a new server, replacing one set beforehand, and
// registers the 404 page after the server is made (older); the current release
// keeps a server set beforehand and registers the 404 page right after setup.
inline constexpr bool kKeepsPresetServer = !kOlder;
// The ready and shutdown texts carry their own line feed before log() adds one,
// so each is followed by an empty line (older).
inline constexpr bool kMessagesEndInLineFeed = kOlder;
// stop() has no "server is not set" failure (older): the server always exists.
inline constexpr bool kStopChecksServer = !kOlder;
// get() does not test the path for a leading "/" (older).
inline constexpr bool kGetChecksLeadingSlash = !kOlder;
// The automatic HEAD route runs the GET block (older) instead of an empty one,
// and the output close gives the answer the length of what the block wrote.
inline constexpr bool kHeadRunsGetBlock = kOlder;
// The built-in 404 page has no style rule for the image (older).
inline constexpr bool kNotFoundPageStylesImage = !kOlder;
// The route handler's clean-up step removes the request's upload temporary
// files before the error-page check (older). Both releases also remove them
// when the exchange ends.
inline constexpr bool kRouteCleanupRemovesTmpfiles = kOlder;
// The image route sends "application/octet-stream", the size and the bytes:
// no range, no compression, no hook, no "Accept-Ranges" (older).
inline constexpr bool kOlderImageSender = kOlder;
// Static files go without "X-Content-Type-Options" and without the hook, and
// the type table has no ".ico" and ".mp4" entries (older).
inline constexpr bool kStaticFilesNosniffAndHook = !kOlder;
// The WebSocket handler is bound to one path and is not part of the chain (older).
inline constexpr bool kWebSocketHandlerBoundToOnePath = kOlder;

}  // namespace Corvane::Release
