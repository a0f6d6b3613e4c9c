#include "corvane/helpers/send_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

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

// Reads and drops `count` bytes of `file`, at most 1024 at a time.
void skip(File& file, std::uint64_t count) {
  std::array<char, SKIP_STEP> buffer;
  while (count > 0) {
    std::size_t n = file.read(std::span(buffer.data(), std::min<std::uint64_t>(count, SKIP_STEP)));
    if (n == 0) throw EndOfFile();
    count -= n;
  }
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

// Pieces in which a file is read: a file of up to this size goes out in one
// write, with its headers.
constexpr std::uint64_t PIECE = 64 * 1024;
constexpr std::uint64_t COMPRESSED_PIECE = 16 * 1024;

// A buffer for one answer's pieces. Not cleared first: every byte is read
// into before it is used.
class Piece {
 public:
  explicit Piece(std::uint64_t size)
      : size_(static_cast<std::size_t>(std::min(size, PIECE))),
        bytes_(std::make_unique_for_overwrite<char[]>(size_)) {}
  [[nodiscard]] char* data() const noexcept { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // Reads the next at most `left` bytes of `file`. Throws EndOfFile at its end.
  std::string_view read(File& file, std::uint64_t left) const {
    std::size_t n = file.read(std::span(data(), std::min<std::uint64_t>(left, size_)));
    if (n == 0) throw EndOfFile();
    return {data(), n};
  }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// Copies `size` bytes of `file` onto `response`, in one write when they fit
// one piece. Throws EndOfFile when the file ends first.
void copy_file(File& file, HTTP::ServerResponse& response, std::uint64_t size) {
  const Piece piece(size);
  for (std::uint64_t left = size; left > 0;) {
    std::string_view bytes = piece.read(file, left);
    response.write(bytes);
    left -= bytes.size();
  }
}

struct EndDeflate {
  void operator()(z_stream* stream) const noexcept {
    deflateEnd(stream);
    delete stream;
  }
};
using DeflateStream = std::unique_ptr<z_stream, EndDeflate>;

// zlib streams of one format, kept for reuse. Making one allocates and clears
// about 256 KiB, which costs more than compressing a small file; a reset
// stream compresses exactly as a new one does.
class DeflatePool {
 public:
  // `window_bits` as deflateInit2 takes them: 15 + 16 for gzip, -15 for raw deflate.
  explicit DeflatePool(int window_bits) : window_bits_(window_bits) {}

  // A stream ready for new data. Throws Compress::Error when zlib cannot start.
  DeflateStream take() {
    if (!free_.empty()) {
      DeflateStream stream = std::move(free_.back());
      free_.pop_back();
      return stream;
    }
    DeflateStream stream(new z_stream{});
    int result = deflateInit2(stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits_,
                              MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
      stream.release();  // deflateEnd must not see a stream that never started
      throw Compress::Error("deflateInit2: zlib error " + std::to_string(result));
    }
    return stream;
  }
  // Takes back a stream that finished its data; beyond the pool's size it goes.
  void give_back(DeflateStream stream) noexcept {
    if (free_.size() >= KEPT || deflateReset(stream.get()) != Z_OK) return;
    free_.push_back(std::move(stream));
  }

 private:
  static constexpr int MEMORY_LEVEL = 8;  // zlib's default
  // As many as answers are usually compressed at once; more are made on demand.
  static constexpr std::size_t KEPT = 16;
  int window_bits_;
  std::vector<DeflateStream> free_;
};

DeflatePool& gzip_streams() {
  static DeflatePool pool(15 + 16);
  return pool;
}
DeflatePool& deflate_streams() {
  static DeflatePool pool(-15);
  return pool;
}

// Runs deflate with `flush` until zlib has taken all input and has no more
// output for it, writing what it makes onto `response`. True at the stream's end.
bool run_deflate(z_stream& stream, int flush, const Piece& out, HTTP::ServerResponse& response) {
  do {
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, flush);
    // Z_BUF_ERROR only says no progress was possible; it is not a failure.
    if (result == Z_STREAM_ERROR) throw Compress::Error("deflate: zlib error");
    std::size_t produced = out.size() - stream.avail_out;
    if (produced > 0) response.write(std::string_view(out.data(), produced));
    if (result == Z_STREAM_END) return true;
  } while (stream.avail_out == 0 || stream.avail_in > 0);
  return false;
}

// Copies `size` bytes of `file` through a stream of `pool` onto `response`,
// the format's trailer included. A stream whose data a failure cut short is
// ended, not given back.
void compress(File& file, HTTP::ServerResponse& response, std::uint64_t size, DeflatePool& pool) {
  DeflateStream stream = pool.take();
  const Piece in(size);
  const Piece out(COMPRESSED_PIECE);
  for (std::uint64_t left = size; left > 0;) {
    std::string_view bytes = in.read(file, left);
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream->avail_in = static_cast<uInt>(bytes.size());
    run_deflate(*stream, Z_NO_FLUSH, out, response);
    left -= bytes.size();
  }
  while (!run_deflate(*stream, Z_FINISH, out, response)) {
  }
  pool.give_back(std::move(stream));
}

// The headers of every file answer, set before anything can fail: they stay
// on the response when a later step throws.
void set_file_headers(HTTP::ServerResponse& response, const std::string& file_path) {
  response.set_content_type(Utils::mime_type(file_path));
  response.headers().set("Accept-Ranges", "bytes");
  if constexpr (Release::kStaticFilesNosniffAndHook) {
    response.headers().set("X-Content-Type-Options", "nosniff");
  }
}

// The program's static-headers hook, if it set one; the older release calls none.
void call_headers_hook(HTTP::ServerResponse& response, const std::string& file_path,
                       const File::Info& status) {
  if constexpr (Release::kStaticFilesNosniffAndHook) {
    if (const auto& hook = config().static_headers_hook) (*hook)(response, file_path, status);
  }
}

// send_file() from the hook on, with the file open.
void send_open_file(HTTP::ServerContext& context, const std::string& file_path,
                    const File::Info& status, File& file) {
  const Config& settings = config();
  HTTP::Request& request = context.request();
  HTTP::ServerResponse& response = context.response();
  if (request.method() == "GET" && request.headers().contains("Range")) {
    multipart(file, context);
    return;
  }
  // A HEAD answer sends no body, so the current release reads nothing of the
  // file for it. The older release's output close takes a HEAD answer's length
  // from the bytes written (as for its HEAD routes), so there the body is
  // written too and the HTTP layer drops it.
  const bool body = !response.answers_head() || Release::kHeadRunsGetBlock;
  switch (coding_for(request, settings.static_options, status.size, file_path)) {
    case Coding::Gzip:
      response.headers().set("Content-Encoding", "gzip");
      if (body) compress(file, response, status.size, gzip_streams());
      return;
    case Coding::Deflate:
      response.headers().set("Content-Encoding", "deflate");
      if (body) compress(file, response, status.size, deflate_streams());
      return;
    case Coding::Identity:
      response.set_content_length(status.size);
      if (body) copy_file(file, response, status.size);
      return;
  }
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
                                              std::to_string(part->first + part->length - 1) + "/" +
                                              std::to_string(size));
  skip(file, part->first);
  return copy_stream(file, response, part->length);
}

void send_file(HTTP::ServerContext& context, std::string_view path) {
  const std::string file_path = File::expand_path(path);
  set_file_headers(context.response(), file_path);
  const File::Info status = File::info(file_path);
  call_headers_hook(context.response(), file_path, status);
  File file(file_path);
  send_open_file(context, file_path, status, file);
}

void send_file(HTTP::ServerContext& context, const std::string& file_path, const File::Info& status,
               File& file) {
  set_file_headers(context.response(), file_path);
  call_headers_hook(context.response(), file_path, status);
  send_open_file(context, file_path, status, file);
}

}  // namespace Corvane
