#include "platform/compress/writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>

namespace Compress {
namespace {

// deflateInit2's window bits: 15 is the largest window; adding 16 asks for the
// gzip wrapper, negating it for raw deflate without any wrapper.
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr int RAW_DEFLATE_WINDOW_BITS = -15;
constexpr int MEMORY_LEVEL = 8;  // zlib's default
constexpr std::size_t CHUNK = 16 * 1024;

std::string zlib_message(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  return "zlib error " + std::to_string(code);
}

}  // namespace

struct Writer::Stream {
  z_stream z{};
  std::array<char, CHUNK> out{};
};

void Writer::EndStream::operator()(Stream* stream) const noexcept {
  deflateEnd(&stream->z);
  delete stream;
}

Writer::Writer(IO& output, int level, int window_bits) : output_(output) {
  auto stream = std::make_unique<Stream>();
  int result =
      deflateInit2(&stream->z, level, Z_DEFLATED, window_bits, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) throw Error("deflateInit2: " + zlib_message(stream->z, result));
  stream_.reset(stream.release());
}

Writer::~Writer() {
  try {
    close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): see the header
  }
}

std::size_t Writer::read(std::span<char>) { throw Error("Can't read from a compression writer"); }

void Writer::write(std::string_view bytes) {
  if (!stream_) throw Error("Closed stream");
  while (!bytes.empty()) {
    // avail_in is 32 bits wide: larger writes go in several rounds.
    std::size_t piece = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    stream_->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_->z.avail_in = static_cast<uInt>(piece);
    deflate(Z_NO_FLUSH);
    bytes.remove_prefix(piece);
  }
}

void Writer::flush() {
  if (!stream_) throw Error("Closed stream");
  deflate(Z_SYNC_FLUSH);
  output_.flush();
}

void Writer::close() {
  if (!stream_) return;
  // zlib's state goes whatever happens: when the output fails, the failure
  // propagates, and the memory must not stay behind.
  try {
    deflate(Z_FINISH);
  } catch (...) {
    stream_.reset();
    throw;
  }
  stream_.reset();
  output_.flush();
}

void Writer::deflate(int flush_mode) {
  z_stream& z = stream_->z;
  // Run until zlib has consumed the input and has no more output for this mode:
  // a full output buffer means there may be more.
  do {
    z.next_out = reinterpret_cast<Bytef*>(stream_->out.data());
    z.avail_out = static_cast<uInt>(stream_->out.size());
    int result = ::deflate(&z, flush_mode);
    // Z_BUF_ERROR only says no progress was possible, which a flush with
    // nothing new to say may give; it is not a failure here.
    if (result == Z_STREAM_ERROR) throw Error("deflate: " + zlib_message(z, result));
    std::size_t produced = stream_->out.size() - z.avail_out;
    if (produced > 0) output_.write(std::string_view(stream_->out.data(), produced));
    if (result == Z_STREAM_END) return;
  } while (z.avail_out == 0 || z.avail_in > 0);
  assert(flush_mode != Z_FINISH && "deflate(Z_FINISH) ended without Z_STREAM_END");
}

GzipWriter::GzipWriter(IO& output, int level) : Writer(output, level, GZIP_WINDOW_BITS) {}

DeflateWriter::DeflateWriter(IO& output, int level)
    : Writer(output, level, RAW_DEFLATE_WINDOW_BITS) {}

}  // namespace Compress
