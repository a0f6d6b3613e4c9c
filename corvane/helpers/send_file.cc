#include "corvane/helpers/send_file.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "corvane/config.h"
#include "corvane/release.h"
#include "corvane/utils.h"
#include "platform/compress/writer.h"
#include "platform/regex/regex.h"

namespace Corvane {
namespace {

// Smaller files gain too little from compression to pay for it.
constexpr std::uint64_t COMPRESSION_THRESHOLD = 860;
constexpr std::uint64_t SKIP_STEP = 1024;

const Regex& range_pattern() {
  static const Regex pattern("bytes=(\\d{1,})-(\\d{0,})");
  return pattern;
}

// A run of digits as a signed 32-bit number; 0 when empty or above its range.
std::uint64_t position(std::string_view digits) {
  constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
  std::uint64_t value = 0;
  for (char digit : digits) {
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (value > limit) return 0;
  }
  return value;
}

// Reads and drops `count` bytes of `file`.
void skip(File& file, std::uint64_t count) {
  std::array<char, SKIP_STEP> buffer;
  while (count > 0) {
    std::size_t n = file.read(std::span(buffer.data(), std::min<std::uint64_t>(count, SKIP_STEP)));
    if (n == 0) throw EndOfFile();
    count -= n;
  }
}

// Skips to `first` in steps of 1024 bytes, then the rest.
void skip_to(File& file, std::uint64_t first) {
  if (first <= SKIP_STEP) return skip(file, first);
  std::uint64_t skipped = 0;
  for (; skipped + SKIP_STEP <= first; skipped += SKIP_STEP) skip(file, SKIP_STEP);
  skip(file, first - skipped);
}

enum class Coding { Gzip, Deflate, Identity };

// The content coding of the answer. The tests run left to right and stop at the
// first that fails, so a map without "gzip" fails only a client that accepts
// gzip, and only the gzip test reads the entry as required.
Coding coding_for(const HTTP::Request& request, const Config::StaticOptions& options,
                  std::uint64_t size, std::string_view file_path) {
  const auto* map = std::get_if<OrderedMap<std::string, bool>>(&options);
  const auto worth_it = [&] { return size > COMPRESSION_THRESHOLD && Utils::zip_types(file_path); };
  const HTTP::Headers& headers = request.headers();
  if (headers.contains_word("Accept-Encoding", "gzip") && map && (*map)["gzip"] && worth_it()) {
    return Coding::Gzip;
  }
  if (headers.contains_word("Accept-Encoding", "deflate") && map) {
    auto entry = map->find("gzip");
    if (entry != map->end() && entry->second && worth_it()) return Coding::Deflate;
  }
  return Coding::Identity;
}

// The response as a compression writer's output. A writer flushes its output
// when it closes; on the response that would send the headers before the output
// close could give a short compressed body its "Content-Length".
class WithoutFlush final : public IO {
 public:
  explicit WithoutFlush(HTTP::ServerResponse& response) : response_(response) {}
  std::size_t read(std::span<char> buffer) override { return response_.read(buffer); }
  void write(std::string_view bytes) override { response_.write(bytes); }

 private:
  HTTP::ServerResponse& response_;
};

// Copies `file` through a `Writer` onto `response`. The writer goes before the
// file when a failure unwinds, and its close() writes the trailer.
template <typename Writer>
void compress(File& file, HTTP::ServerResponse& response) {
  WithoutFlush output(response);
  Writer writer(output);
  copy_stream(file, writer);
  writer.close();
}

}  // namespace

std::optional<ByteRange> requested_range(std::string_view range, std::uint64_t size) {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (std::optional<Regex::MatchData> match = range_pattern().match(range)) {
    first = position(*(*match)[1]);
    last = position(*(*match)[2]);
  }
  // A last position of 0 means the end; for an empty file this wraps, and the
  // test below then sends the whole (empty) file.
  if (last == 0) last = size - 1;
  if (!(first < last && last < size)) return std::nullopt;
  return ByteRange{first, last + 1 - first};
}

std::uint64_t multipart(File& file, HTTP::ServerContext& context) {
  HTTP::ServerResponse& response = context.response();
  const std::uint64_t size = file.size();
  std::string_view range = context.request().headers().get("Range").value_or("");
  std::optional<ByteRange> part = requested_range(range, size);
  if (!part) {
    response.set_content_length(size);
    response.set_status(200);
    return copy_stream(file, response);
  }
  response.set_status(206);
  response.set_content_length(part->length);
  response.headers().set("Accept-Ranges", "bytes");
  response.headers().set("Content-Range", "bytes " + std::to_string(part->first) + "-" +
                                              std::to_string(part->first + part->length - 1) +
                                              "/" + std::to_string(size));
  skip_to(file, part->first);
  return copy_stream(file, response, part->length);
}

void send_file(HTTP::ServerContext& context, std::string_view path) {
  const Config& settings = config();
  HTTP::Request& request = context.request();
  HTTP::ServerResponse& response = context.response();
  const std::string file_path = File::expand_path(path);
  response.set_content_type(Utils::mime_type(file_path));
  response.headers().set("Accept-Ranges", "bytes");
  if constexpr (Release::kStaticFilesNosniffAndHook) {
    response.headers().set("X-Content-Type-Options", "nosniff");
  }
  const File::Info info = File::info(file_path);
  if constexpr (Release::kStaticFilesNosniffAndHook) {
    if (settings.static_headers_hook) (*settings.static_headers_hook)(response, file_path, info);
  }
  File file(file_path);
  if (request.method() == "GET" && request.headers().contains("Range")) {
    multipart(file, context);
    return;
  }
  // A HEAD answer sends no body, so the current release reads nothing of the
  // file for it. The older release's output close takes a HEAD answer's length
  // from the bytes written (as for its HEAD routes), so there the body is
  // written too and the HTTP layer drops it.
  const bool body = !response.answers_head() || Release::kHeadRunsGetBlock;
  switch (coding_for(request, settings.static_options, info.size, file_path)) {
    case Coding::Gzip:
      response.headers().set("Content-Encoding", "gzip");
      if (body) compress<Compress::GzipWriter>(file, response);
      return;
    case Coding::Deflate:
      response.headers().set("Content-Encoding", "deflate");
      if (body) compress<Compress::DeflateWriter>(file, response);
      return;
    case Coding::Identity:
      response.set_content_length(info.size);
      if (body) copy_stream(file, response);
      return;
  }
}

}  // namespace Corvane
