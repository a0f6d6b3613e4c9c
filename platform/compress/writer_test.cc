#include "platform/compress/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr int GZIP_ONLY = 15 + 16;  // inflate refuses anything but the gzip format
constexpr int RAW_ONLY = -15;       // ... anything but raw deflate data

// zlib's own inflate over `data`; the second implementation the writers are held to.
// Fails the test when the data is not one complete stream of the format.
std::string inflate_all(std::string_view data, int window_bits, bool complete = true) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, window_bits), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[4096];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (result == Z_BUF_ERROR && z.avail_in == 0 && !complete) {
      result = Z_STREAM_END;  // all there is so far was decoded
    }
  }
  EXPECT_EQ(result, Z_STREAM_END) << (z.msg ? z.msg : "");
  if (complete) {
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  }
  inflateEnd(&z);
  return out;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Sample {
  std::string_view label;
  std::string text;
};

std::vector<Sample> samples() {
  std::string repeated;
  for (int i = 0; i < 20000; ++i) repeated += "body { margin: 0 } ";
  return {{"empty", ""},
          {"one byte", "x"},
          {"compressible", repeated},
          {"random 1 MiB", random_bytes(1 << 20, 7)}};
}

// Writes `text` in pieces of varying size, as a copy loop would.
template <typename Writer>
std::string compress(const std::string& text, int level = Compress::Writer::DEFAULT_COMPRESSION) {
  MemoryIO output;
  Writer writer(output, level);
  std::size_t at = 0;
  for (std::size_t piece = 1; at < text.size(); piece = piece * 3 + 1) {
    std::size_t n = std::min(piece, text.size() - at);
    writer.write(std::string_view(text).substr(at, n));
    at += n;
  }
  writer.close();
  EXPECT_TRUE(writer.closed());
  return output.written();
}

TEST(CompressGzipWriter, InflatesBackToTheInput) {
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.label);
    std::string gzip = compress<Compress::GzipWriter>(sample.text);
    ASSERT_GE(gzip.size(), 18u);  // header and trailer
    EXPECT_EQ(gzip.substr(0, 3), "\x1f\x8b\x08");
    EXPECT_EQ(inflate_all(gzip, GZIP_ONLY), sample.text);
  }
  std::string text = samples()[2].text;
  EXPECT_EQ(inflate_all(compress<Compress::GzipWriter>(text, 0), GZIP_ONLY), text);
  EXPECT_EQ(inflate_all(compress<Compress::GzipWriter>(text, 9), GZIP_ONLY), text);
}

TEST(CompressGzipWriter, GzipToolReadsIt) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/compress_test_" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     std::to_string(reinterpret_cast<std::uintptr_t>(&base));
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.label);
    std::ofstream(base + ".gz", std::ios::binary) << compress<Compress::GzipWriter>(sample.text);
    std::string command = "gzip -dc '" + base + ".gz' > '" + base + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ostringstream decoded;
    decoded << std::ifstream(base, std::ios::binary).rdbuf();
    EXPECT_EQ(decoded.str(), sample.text);
  }
  std::remove((base + ".gz").c_str());
  std::remove(base.c_str());
}

TEST(CompressDeflateWriter, InflatesBackAsRawDeflate) {
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.label);
    std::string deflate = compress<Compress::DeflateWriter>(sample.text);
    EXPECT_EQ(inflate_all(deflate, RAW_ONLY), sample.text);
  }
}

TEST(CompressWriter, FlushMakesEverythingSoFarReadable) {
  MemoryIO output;
  Compress::GzipWriter gzip(output);
  gzip.write("hello ");
  gzip.flush();
  EXPECT_EQ(inflate_all(output.written(), GZIP_ONLY, /*complete=*/false), "hello ");
  gzip.write("world");
  gzip.close();
  EXPECT_EQ(inflate_all(output.written(), GZIP_ONLY), "hello world");
  EXPECT_FALSE(output.closed());  // the writer does not own its output
}

TEST(CompressWriter, ClosesAtMostOnce) {
  MemoryIO output;
  {
    Compress::DeflateWriter deflate(output);
    deflate.write("abc");
    deflate.close();
    std::size_t size = output.written().size();
    deflate.close();
    EXPECT_EQ(output.written().size(), size);
    EXPECT_THAT([&] { deflate.write("x"); }, ThrowsMessage<Compress::Error>("Closed stream"));
    EXPECT_THAT([&] { deflate.flush(); }, ThrowsMessage<Compress::Error>("Closed stream"));
  }  // the destructor finds it closed and writes nothing
  EXPECT_EQ(inflate_all(output.written(), RAW_ONLY), "abc");
}

TEST(CompressWriter, DestructorFinishesTheStream) {
  MemoryIO output;
  { Compress::GzipWriter(output).write("left open"); }
  EXPECT_EQ(inflate_all(output.written(), GZIP_ONLY), "left open");
}

// An output that fails every write, like a connection the client has left.
class FailingIO final : public IO {
 public:
  std::size_t read(std::span<char>) override { return 0; }
  void write(std::string_view) override { throw Exception("Broken pipe"); }
};

TEST(CompressWriter, OutputFailurePropagatesAndStillReleases) {
  FailingIO output;
  Compress::DeflateWriter deflate(output);
  deflate.write("small");  // zlib keeps it: nothing written yet
  EXPECT_THAT([&] { deflate.close(); }, ThrowsMessage<Exception>("Broken pipe"));
  EXPECT_TRUE(deflate.closed());
  deflate.close();  // nothing left to do, nothing thrown

  // A destructor that meets the same failure must not throw (it may run while
  // that very failure unwinds). The gzip header fails the first write already.
  EXPECT_NO_THROW({
    Compress::GzipWriter gzip(output);
    EXPECT_THROW(gzip.write("x"), Exception);
  });
}

TEST(CompressWriter, RefusesReadsAndBadLevels) {
  MemoryIO output;
  Compress::GzipWriter gzip(output);
  char buffer[4];
  EXPECT_THAT([&] { (void)gzip.read(buffer); },
              ThrowsMessage<Compress::Error>("Can't read from a compression writer"));
  EXPECT_THAT([&] { Compress::GzipWriter(output, 10); },
              ThrowsMessage<Compress::Error>(HasSubstr("deflateInit2: ")));
}

}  // namespace
