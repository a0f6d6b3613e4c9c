/*
 * Tests the WebSocket handler at three depths: the upgrade check on requests built in memory, the
 * handshake's answers to raw bytes, and whole connections to a live server. The last two tests
 * hold the server's sends back with a client that does not read at first, while a pipe tells that
 * client when the sending tasks have had their turn to start. One of them then reads everything
 * and checks the frames; the other resets the connection and counts the sends that fail.
 */
#include "platform/http/websocket_handler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fiber/fiber.h"
#include "platform/http/server_test_support.h"
#include "platform/http/test_support.h"

namespace {

using HTTP::ServerContext;
using HTTP::testing::client_frame;
using HTTP::testing::handler;
using HTTP::testing::LiveServer;
using HTTP::testing::parse_responses;
using HTTP::testing::RawClient;
using HTTP::testing::serve_bytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An opening handshake, with the key of RFC 6455's example.
constexpr std::string_view HANDSHAKE =
    "GET /chat HTTP/1.1\r\nHost: t\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

std::shared_ptr<HTTP::WebSocketHandler> echo() {
  // The procedure only registers the callback; the receive loop calls it later, while the
  // handler's socket still exists, so capturing the socket by reference holds.
  return std::make_shared<HTTP::WebSocketHandler>([](HTTP::WebSocket& socket, ServerContext&) {
    socket.on_message([&socket](std::string_view text) { socket.send(text); });
  });
}

TEST(HTTPWebSocketHandler, TellsUpgradeRequests) {
  struct Row {
    std::string_view upgrade;
    std::string_view connection;
    bool upgrade_request;
  };
  // "WebSocket" shows that case is ignored, and "upgraded" that Connection is matched by whole
  // words. An empty string here means that the header is left out.
  const Row rows[] = {
      {"websocket", "Upgrade", true},   {"WebSocket", "keep-alive, Upgrade", true},
      {"websocket", "upgraded", false}, {"h2c", "Upgrade", false},
      {"", "Upgrade", false},           {"websocket", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.upgrade) + " / " + std::string(row.connection));
    HTTP::Headers headers;
    if (!row.upgrade.empty()) headers.add("Upgrade", row.upgrade);
    if (!row.connection.empty()) headers.add("Connection", row.connection);
    HTTP::Request request("GET", "/chat", headers);
    EXPECT_EQ(HTTP::WebSocketHandler::websocket_upgrade_request(request), row.upgrade_request);
  }
}

TEST(HTTPWebSocketHandler, OtherRequestsPassOn) {
  auto next = handler([](ServerContext& context) { context.response().write("route"); });
  // Upgrade alone asks for a WebSocket here, but Connection lacks the word, so the request must
  // reach `next`. Had the handler taken it, the missing key would have given 400.
  std::string plain =
      "GET /chat HTTP/1.1\r\nHost: t\r\nUpgrade: websocket\r\nConnection: upgraded\r\n\r\n";
  auto responses = parse_responses(serve_bytes(plain, {echo(), next}).output);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, "route");
}

TEST(HTTPWebSocketHandler, RefusesHandshakesThatAreNotValid) {
  struct Row {
    std::string name;
    std::string method_and_version;
    std::string fields;
    int status;
  };
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string version = "Sec-WebSocket-Version: 13\r\n";
  // The three malformed keys each fail a different check: one "=" fewer makes 23 characters, "AA"
  // keeps 24 but lacks the "==" ending, and "*" is outside the alphabet with length and ending
  // right. With two keys each is valid by itself, and only the count refuses them.
  const Row rows[] = {
      {"valid", "GET /chat HTTP/1.1", key + version, 101},
      {"no key", "GET /chat HTTP/1.1", version, 400},
      {"key of 15 bytes", "GET /chat HTTP/1.1",
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=\r\n" + version, 400},
      {"key without padding", "GET /chat HTTP/1.1",
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQAA\r\n" + version, 400},
      {"key not Base64", "GET /chat HTTP/1.1",
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j*Q==\r\n" + version, 400},
      {"two keys", "GET /chat HTTP/1.1", key + key + version, 400},
      {"no version", "GET /chat HTTP/1.1", key, 400},
      {"version 8", "GET /chat HTTP/1.1", key + "Sec-WebSocket-Version: 8\r\n", 426},
      {"POST", "POST /chat HTTP/1.1", key + version, 400},
      {"HTTP/1.0", "GET /chat HTTP/1.0", key + version, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row carries both upgrade headers, so each one gets past the upgrade check and is
    // judged by the handshake rules.
    auto exchange = serve_bytes(row.method_and_version +
                                    "\r\nHost: t\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                                    row.fields + "\r\n",
                                {echo()});
    auto responses = parse_responses(exchange.output);
    ASSERT_FALSE(responses.empty()) << exchange.output;
    EXPECT_EQ(responses[0].status, row.status);
    // The version header belongs to the 426 answer alone; a 400 or a 101 that carried it would
    // fail here.
    EXPECT_EQ(responses[0].headers.get("Sec-WebSocket-Version"),
              row.status == 426 ? std::optional<std::string_view>("13") : std::nullopt);
  }
}

TEST(HTTPWebSocketHandler, EchoesOverARealConnection) {
  LiveServer live({echo()});
  live.run_client([&] {
    RawClient raw(live.port());
    ASSERT_TRUE(raw.connected());
    raw.send(HANDSHAKE);
    std::string handshake = raw.receive("\r\n\r\n");
    EXPECT_THAT(handshake, StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    // The accept value of RFC 6455's own example.
    EXPECT_THAT(handshake, HasSubstr("Sec-Websocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    raw.send(client_frame(0x1, "hello"));
    // 0x81 is a final text frame and 0x05 its length, unmasked as the server sends it: 2 + 5 = 7
    // bytes.
    EXPECT_EQ(raw.receive(std::string("\x81\x05hello", 7)), std::string("\x81\x05hello", 7));
    raw.send(client_frame(0x8, std::string("\x03\xe8", 2)));  // close, 1000
    EXPECT_EQ(raw.receive(), std::string("\x88\x02\x03\xe8", 4));
    EXPECT_TRUE(raw.saw_close());
  });
}

// A WebSocket client with a small receive buffer, so that the server's sends soon
// wait: its socket, once the opening handshake is sent.
int open_slow_websocket(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect(), so that the small window is what the server is told from the start.
  int size = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // A server that stops sending makes recv() fail after this time instead of hanging the test.
  timeval limit{static_cast<time_t>(HTTP::testing::CLIENT_SECONDS / 2), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The 101 answer stays unread, so a caller that reads must first skip it. The caller also closes
  // the descriptor.
  EXPECT_EQ(::send(fd, HANDSHAKE.data(), HANDSHAKE.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(HANDSHAKE.size()));
  return fd;
}

TEST(HTTPWebSocketHandler, TasksSendingToASlowReaderTakeTurns) {
  constexpr int MESSAGES = 80;
  // Two tasks with 80 messages each make 9.6 MB, far more than the client's small buffer takes in
  // before it reads.
  constexpr std::size_t SIZE = 60000;  // a 16-bit length
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  int sent_by_a_when_b_waited = -1;
  auto senders =
      std::make_shared<HTTP::WebSocketHandler>([&](HTTP::WebSocket& socket, ServerContext&) {
        // Shared ownership, because the tasks go on after the procedure has returned and its
        // locals are gone.
        auto sent = std::make_shared<std::map<char, int>>();
        for (char task : {'a', 'b'}) {
          Fiber::spawn([&socket, task, sent] {
            for (int i = 0; i < MESSAGES; ++i) {
              // A message is the task's letter, two digits, then the letter again to the end:
              // "a10aaa..." for i = 0, "a89aaa..." for i = 79. Starting at 10 keeps the number two
              // digits wide.
              std::string message(SIZE, task);
              message.replace(1, 2, std::to_string(10 + i));
              socket.send_binary(message);
              ++(*sent)[task];
            }
          });
        }
        // Runs once both senders wait: the first for the socket, the second for its turn.
        Fiber::spawn([&, sent] {
          sent_by_a_when_b_waited = (*sent)['a'];
          (void)!::write(ready[1], "x", 1);
        });
      });
  LiveServer live({senders});
  live.run_client([&] {
    int fd = open_slow_websocket(live.port());
    pollfd wait{ready[0], POLLIN, 0};
    // Nothing is read before this, so the sends pile up until the pipe is written; 10 seconds is
    // the limit.
    ASSERT_EQ(::poll(&wait, 1, 10000), 1);
    // Every frame must arrive whole, and each task's messages in order.
    std::string bytes;
    std::map<char, std::vector<int>> received;
    std::size_t at = 0;
    char buffer[65536];
    while (received['a'].size() + received['b'].size() < 2 * MESSAGES) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0);
      bytes.append(buffer, static_cast<std::size_t>(n));
      // `at` is 0 only until the end of the 101 answer is found. Frames may follow it in the same
      // read, so parsing goes on from there at once.
      if (at == 0) {
        std::size_t end = bytes.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        at = end + 4;
      }
      // A frame is 60004 bytes. A partial one stays for the next read, and up to 60003 bytes left
      // over plus 65536 new ones can complete two, hence the loop.
      while (bytes.size() - at >= 4 + SIZE) {
        // 0x82 is a final binary frame, 0x7e (126) announces a 16-bit length, and 0xea60 is 60000.
        // If two tasks' frames were mixed, this or the check of the filling letter below would
        // fail.
        ASSERT_EQ(bytes.substr(at, 4), std::string("\x82\x7e\xea\x60", 4)) << "frame boundary";
        std::string_view payload = std::string_view(bytes).substr(at + 4, SIZE);
        const char task = payload[0];
        ASSERT_TRUE(task == 'a' || task == 'b');
        ASSERT_EQ(payload.find_first_not_of(task, 3), std::string_view::npos);
        received[task].push_back(std::stoi(std::string(payload.substr(1, 2))) - 10);
        at += 4 + SIZE;
      }
    }
    std::vector<int> in_order;
    for (int i = 0; i < MESSAGES; ++i) in_order.push_back(i);
    EXPECT_EQ(received['a'], in_order);
    EXPECT_EQ(received['b'], in_order);
    std::string close = client_frame(0x8, std::string("\x03\xe8", 2));
    ::send(fd, close.data(), close.size(), MSG_NOSIGNAL);
    // The server's close frame: two header bytes and the two-byte code.
    char answer[4];
    EXPECT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 4);
    ::close(fd);
  });
  // Otherwise the sends never had to wait, and nothing was shown.
  EXPECT_LT(sent_by_a_when_b_waited, MESSAGES);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The connection may end while other tasks wait to send: they must fail, not
// find their socket and connection gone.
TEST(HTTPWebSocketHandler, SendersWaitingWhenThePeerResetsFail) {
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  auto failures = std::make_shared<int>(0);
  auto senders =
      std::make_shared<HTTP::WebSocketHandler>([&](HTTP::WebSocket& socket, ServerContext&) {
        for (int task = 0; task < 2; ++task) {
          Fiber::spawn([&socket, failures] {
            try {
              // 60 MB per task cannot fit in the buffers, so both tasks are still sending when the
              // reset comes. The exception leaves the loop, so each task counts at most once.
              for (int i = 0; i < 1000; ++i) socket.send_binary(std::string(60000, 'm'));
            } catch (const std::exception&) {
              ++*failures;
            }
          });
        }
        Fiber::spawn([&] { (void)!::write(ready[1], "x", 1); });
      });
  {
    // The inner scope ends the server before the failures are counted and the pipe is closed.
    LiveServer live({senders});
    live.run_client([&] {
      int fd = open_slow_websocket(live.port());
      pollfd wait{ready[0], POLLIN, 0};
      ASSERT_EQ(::poll(&wait, 1, 10000), 1);
      // Lingering switched on with a time of 0 makes close() send a TCP reset instead of an
      // orderly end.
      linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    });
  }
  EXPECT_EQ(*failures, 2);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
