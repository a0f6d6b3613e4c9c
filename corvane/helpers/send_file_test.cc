// Range arithmetic, and large files streamed over loopback with the server's
// resident memory watched. Built against both releases.
#include "corvane/helpers/send_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "corvane/corvane.h"
#include "corvane/public_folder_test_support.h"

namespace {

using Corvane::testing::Answer;
using ::testing::HasSubstr;

TEST(CorvaneByteRange, RequestedRangeFollowsTheRangeRules) {
  using Corvane::ByteRange;
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  struct Row {
    std::string_view range;
    std::uint64_t size;
    std::optional<ByteRange> expected;  // absent: the whole file with 200
  };
  const Row rows[] = {
      {"bytes=0-99", 1000, ByteRange{0, 100}},
      {"bytes=100-", 1000, ByteRange{100, 900}},
      {"bytes=0-0", 1000, ByteRange{0, 1000}},  // a last position of 0 is the end
      {"bytes=0-", 1000, ByteRange{0, 1000}},
      {"bytes=5-5", 1000, std::nullopt},  // a one-byte range is refused
      {"bytes=500-100", 1000, std::nullopt},
      {"bytes=0-1000", 1000, std::nullopt},  // ends outside the file
      {"bytes=998-999", 1000, ByteRange{998, 2}},
      {"bytes=999-", 1000, std::nullopt},
      {"bytes=-500", 1000, ByteRange{0, 1000}},  // no match: 0 to the end, as 206
      {"items=1-2", 1000, ByteRange{0, 1000}},
      {"bytes=0-5,10-20", 1000, ByteRange{0, 6}},    // only the first match counts
      {"x bytes=10-19 y", 1000, ByteRange{10, 10}},  // not anchored
      {"BYTES=10-19", 1000, ByteRange{0, 1000}},
      {"bytes=1500-1599", 5000, ByteRange{1500, 100}},
      {"bytes=0002-0003", 5000, ByteRange{2, 2}},
      {"bytes=2147483647-", 3 * GiB, ByteRange{2147483647, 3 * GiB - 2147483647}},
      {"bytes=2147483648-", 3 * GiB, ByteRange{0, 3 * GiB}},  // above 32 bits counts as 0
      {"bytes=10-99999999999999999999", 1000, ByteRange{10, 990}},
      {"bytes=0-2147483646", 3 * GiB, ByteRange{0, 2147483647}},  // 64-bit length
      {"bytes=0-5", 1, std::nullopt},
      {"bytes=0-0", 1, std::nullopt},
      {"bytes=0-0", 0, std::nullopt},  // the end of an empty file wraps: never inside it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.range) + " of " + std::to_string(row.size));
    std::optional<ByteRange> range = Corvane::requested_range(row.range, row.size);
    ASSERT_EQ(range.has_value(), row.expected.has_value());
    if (!range) continue;
    EXPECT_EQ(range->first, row.expected->first);
    EXPECT_EQ(range->length, row.expected->length);
  }
}

class CorvaneSendFile : public Corvane::testing::PublicFolder {};

TEST_F(CorvaneSendFile, RouteBlocksSendFilesAndMissingOnesFail) {
  put_at("reports/latest.txt", "report");
  Corvane::get("/report", [](HTTP::ServerContext& context) {
    Corvane::send_file(context, "reports/latest.txt");  // from the current directory
  });
  Corvane::get("/gone", [](HTTP::ServerContext& context) {
    Corvane::send_file(context, "reports/../reports/none.txt");
  });
  Answer answer = framework().get("/report");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "report");
  EXPECT_EQ(answer.header("Content-Type"), "text/plain");
  Answer gone = framework().get("/gone");
  EXPECT_EQ(gone.status, 500);
  EXPECT_THAT(gone.body, HasSubstr("stat &#39;" + root_ + "/reports/none.txt&#39;"));
  EXPECT_EQ(gone.header("Accept-Ranges"), "bytes");  // set before the status was read
}

// The byte at `offset` of the large test file.
char byte_at(std::uint64_t offset) {
  return static_cast<char>((offset * 7 + offset / 4093) & 0xff);
}

// Resident memory of this process, in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

struct Streamed {
  std::string head;
  std::uint64_t body_bytes = 0;
  bool bytes_right = true;
  long peak_kib = 0;
};

// Sends `request` and reads the answer as it comes, checking each body byte
// against the file from `first` on and keeping none, while sampling the
// resident memory of the process (the server's, since it runs here).
Streamed stream(Corvane::testing::Framework& framework, const std::string& request,
                std::uint64_t first) {
  Streamed result;
  framework.live().run_client([&] {
    HTTP::testing::RawClient client(framework.live().port());
    client.send(request);
    std::string pending;
    char buffer[65536];
    std::uint64_t since_sample = 0;
    while (true) {
      ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::string_view piece(buffer, static_cast<std::size_t>(n));
      if (result.head.empty()) {
        pending.append(piece);
        std::size_t blank = pending.find("\r\n\r\n");
        if (blank == std::string::npos) continue;
        result.head = pending.substr(0, blank);
        piece = std::string_view(pending).substr(blank + 4);
      }
      for (char c : piece) {
        if (c != byte_at(first + result.body_bytes++)) result.bytes_right = false;
      }
      since_sample += piece.size();
      if (since_sample >= (1 << 20)) {
        since_sample = 0;
        result.peak_kib = std::max(result.peak_kib, resident_kib());
      }
    }
  });
  return result;
}

TEST_F(CorvaneSendFile, LargeFilesStreamWholeAndAsRangesInLittleMemory) {
  constexpr std::uint64_t SIZE = std::uint64_t{64} << 20;
  {
    std::ofstream out(public_dir() + "/big.bin", std::ios::binary);
    std::string piece(1 << 20, '\0');
    for (std::uint64_t at = 0; at < SIZE; at += piece.size()) {
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = byte_at(at + i);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  put("small.txt", "warm");
  Corvane::testing::Framework& server = framework();
  ASSERT_EQ(server.get("/small.txt").body, "warm");  // buffers of a first exchange made
  const long idle_kib = resident_kib();
  // Allowed above idle: buffers and allocator slack, far below the file's 64 MiB.
  constexpr long SLACK_KIB = 4 * 1024;

  struct Row {
    std::string range;
    std::uint64_t first;
    std::uint64_t length;
    std::string_view status_line;
  };
  const Row rows[] = {
      {"", 0, SIZE, "HTTP/1.1 200 OK"},
      {"Range: bytes=33554433-\r\n", 33554433, SIZE - 33554433, "HTTP/1.1 206 Partial Content"},
      {"Range: bytes=1000-50000999\r\n", 1000, 50000000, "HTTP/1.1 206 Partial Content"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.range);
    Streamed answer = stream(
        server, "GET /big.bin HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + row.range + "\r\n",
        row.first);
    EXPECT_THAT(answer.head, ::testing::StartsWith(row.status_line));
    EXPECT_THAT(answer.head, HasSubstr("Content-Length: " + std::to_string(row.length)));
    EXPECT_EQ(answer.body_bytes, row.length);
    EXPECT_TRUE(answer.bytes_right);
    EXPECT_GT(answer.peak_kib, 0);
    EXPECT_LT(answer.peak_kib - idle_kib, SLACK_KIB) << "idle " << idle_kib << " KiB";
  }
}

// Descriptors this process holds open.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A client that leaves after every amount of the answer, with a reset or an
// orderly close, while files stream plain, compressed and as ranges: the
// server goes on serving and every file it opened is closed again.
TEST_F(CorvaneSendFile, ClientsLeavingMidAnswerLeaveNoDescriptorOpen) {
  put("big.css", Corvane::testing::text(3 << 20));
  put("small.txt", "still here");
  Corvane::testing::Framework& server = framework();
  ASSERT_EQ(server.get("/small.txt").body, "still here");
  const int idle = open_descriptors();
  const std::string requests[] = {
      "GET /big.css HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
      "GET /big.css HTTP/1.1\r\nHost: t\r\nConnection: close\r\nAccept-Encoding: gzip\r\n\r\n",
      "GET /big.css HTTP/1.1\r\nHost: t\r\nConnection: close\r\nAccept-Encoding: deflate\r\n\r\n",
      "GET /big.css HTTP/1.1\r\nHost: t\r\nConnection: close\r\nRange: bytes=2000000-\r\n\r\n",
  };
  for (const std::string& request : requests) {
    for (std::size_t leave_after : {0, 1, 100, 70000, 1000000}) {
      for (bool reset : {true, false}) {
        SCOPED_TRACE(request + " after " + std::to_string(leave_after));
        server.live().run_client([&] {
          HTTP::testing::RawClient client(server.live().port());
          client.send(request);
          std::size_t received = 0;
          char buffer[16384];
          while (received < leave_after) {
            ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
          }
          if (reset) client.reset();
        });
        EXPECT_EQ(server.get("/small.txt").body, "still here");
      }
    }
  }
  EXPECT_EQ(open_descriptors(), idle);
  // Streams cut short were not kept for reuse: compressed answers still decode.
  for (std::string_view coding : {"gzip", "deflate"}) {
    Answer answer =
        server.request("GET", "/big.css", "Accept-Encoding: " + std::string(coding) + "\r\n");
    std::string body = Corvane::testing::dechunk(answer.body);
    body = coding == "gzip" ? Corvane::testing::gunzip(body) : Corvane::testing::raw_inflate(body);
    EXPECT_TRUE(body == Corvane::testing::text(3 << 20)) << coding;
  }
}

}  // namespace
