// Answers a request with one file from disk: the content type by the file's
// extension, "Accept-Ranges" and "X-Content-Type-Options", the static-headers
// hook, and then the body as a byte range, gzip or raw deflate, or unchanged.
//
//   get("/report", [](HTTP::Server::Context& context) {
//     Corvane::send_file(context, "reports/latest.txt");
//   });
//
// Files stream from disk in pieces; none is held whole in memory. A GET with a
// "Range" header gets the range its first "bytes=FIRST-LAST" asks for when that
// range holds at least two bytes and ends inside the file (a LAST of 0 or none
// stands for the end of the file), else the whole file with status 200. A HEAD
// request gets the headers of the whole file and no body bytes at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/fs/file.h"
#include "platform/http/context.h"

namespace Corvane {

// A file that ended before the bytes a range answer skips (it shrank after its
// size was read). Thrown by send_file(); the file is closed by then.
class EndOfFile final : public Exception {
 public:
  EndOfFile() : Exception("End of file reached") {}
  std::string_view class_name() const noexcept override { return "Corvane::EndOfFile"; }
};

// The part of a file that a range answer sends.
struct ByteRange {
  std::uint64_t first;
  std::uint64_t length;
};

// Sends the file at `path` (relative paths from the current directory) as the
// answer. The status changes only for a range request (206, or 200 for a range
// that is not served). Throws File::Error when the file is missing or cannot be
// read, KeyError ‘Missing hash key: "gzip"’ when the static-file options are a
// map without "gzip" and the client accepts gzip, whatever the hook throws, and
// EndOfFile; headers set before the failure stay on the response. May suspend
// the calling task while the answer goes out.
void send_file(HTTP::ServerContext& context, std::string_view path);
// The same for a caller that has just read the status of the file, following
// links, at the absolute path `file_path`; it is not read again.
void send_file(HTTP::ServerContext& context, const std::string& file_path,
               const File::Info& status);

// For send_file(): writes the range that the request's "Range" header asks of
// `file`, or the whole file, and returns the number of bytes copied. Throws
// EndOfFile when the file ends before the range's start. Suspends as send_file().
std::uint64_t multipart(File& file, HTTP::ServerContext& context);

// The range of a file of `size` bytes that the "Range" value `range` asks for;
// absent when the whole file goes out with status 200. Positions are read as
// signed 32-bit numbers, and a digit run above 2147483647 counts as 0.
[[nodiscard]] std::optional<ByteRange> requested_range(std::string_view range, std::uint64_t size);

}  // namespace Corvane
