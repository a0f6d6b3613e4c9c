// Streams that compress what is written to them onto another stream, with zlib:
// GzipWriter writes the gzip format (RFC 1952: header, deflate data, CRC-32 and
// length trailer), DeflateWriter raw deflate data (RFC 1951: no header, no
// trailer), as the "gzip" and "deflate" content codings of HTTP expect.
//
//   Compress::GzipWriter gzip(response_output);
//   copy_stream(file, gzip);
//   gzip.close();               // finishes the data and writes the trailer
//
// A writer does not own its output: close() finishes the compressed data and
// flushes the output, but leaves it open. Output is written in pieces of at most
// 16 KiB as zlib produces them, so nothing is held whole. Writes may suspend the
// calling task when the output does.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/io/io.h"

namespace Compress {

// A failure of zlib, or a writer used after it was closed.
class Error : public Exception {
 public:
  using Exception::Exception;
  std::string_view class_name() const noexcept override { return "Compress::Error"; }
};

// The common part of the two writers; create one of them.
class Writer : public IO {
 public:
  // zlib's levels: 0 stores, 1 is fastest, 9 smallest; -1 is zlib's default (6).
  static constexpr int DEFAULT_COMPRESSION = -1;

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Closes, as close() does, but drops a failure of the output: it may run while
  // another failure unwinds. Call close() to see that failure.
  ~Writer() override;

  // Throws Compress::Error: a writer cannot be read.
  std::size_t read(std::span<char> buffer) override;
  // Compresses `bytes`; what zlib has ready goes to the output. Throws
  // Compress::Error "Closed stream" after close().
  void write(std::string_view bytes) override;
  // Writes out everything compressed so far, ending on a byte boundary (zlib's
  // sync flush) so the reader can decode all of it, then flushes the output.
  // Flushing often makes the data larger.
  void flush() override;
  // Finishes the compressed data (the gzip trailer included), writes it out and
  // flushes the output; runs at most once. zlib's state is released even when
  // the output fails, and the failure propagates.
  void close() override;
  [[nodiscard]] bool closed() const override { return !stream_; }

 protected:
  // `window_bits` chooses the format as zlib's deflateInit2 does.
  Writer(IO& output, int level, int window_bits);

 private:
  struct Stream;  // owns zlib's z_stream; zlib's types stay out of this header
  struct EndStream {
    void operator()(Stream* stream) const noexcept;
  };

  // Runs deflate over what zlib holds with `flush_mode` and writes what it makes.
  void deflate(int flush_mode);

  IO& output_;
  std::unique_ptr<Stream, EndStream> stream_;
};

// Writes the gzip format onto `output`.
class GzipWriter final : public Writer {
 public:
  // Throws Compress::Error when zlib cannot start (no memory, a bad level).
  explicit GzipWriter(IO& output, int level = DEFAULT_COMPRESSION);
};

// Writes raw deflate data onto `output`.
class DeflateWriter final : public Writer {
 public:
  // Throws Compress::Error when zlib cannot start (no memory, a bad level).
  explicit DeflateWriter(IO& output, int level = DEFAULT_COMPRESSION);
};

}  // namespace Compress
