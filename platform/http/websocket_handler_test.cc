#include "platform/http/websocket_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/server_test_support.h"
#include "platform/http/test_support.h"

namespace {

using HTTP::ServerContext;
using HTTP::testing::handler;
using HTTP::testing::LiveServer;
using HTTP::testing::parse_responses;
using HTTP::testing::RawClient;
using HTTP::testing::serve_bytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::shared_ptr<HTTP::WebSocketHandler> echo() {
  return std::make_shared<HTTP::WebSocketHandler>([](HTTP::WebSocket& socket, ServerContext&) {
    socket.on_message([&socket](std::string_view text) { socket.send(text); });
  });
}

// A client frame: FIN, the opcode, the mask bit with a fixed key, the masked payload.
std::string client_frame(unsigned char opcode, std::string_view payload) {
  const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  frame += static_cast<char>(0x80 | payload.size());  // short payloads only
  frame.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

TEST(HTTPWebSocketHandler, TellsUpgradeRequests) {
  struct Row {
    std::string_view upgrade;
    std::string_view connection;
    bool upgrade_request;
  };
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
    auto exchange = serve_bytes(row.method_and_version +
                                    "\r\nHost: t\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                                    row.fields + "\r\n",
                                {echo()});
    auto responses = parse_responses(exchange.output);
    ASSERT_FALSE(responses.empty()) << exchange.output;
    EXPECT_EQ(responses[0].status, row.status);
    EXPECT_EQ(responses[0].headers.get("Sec-WebSocket-Version"),
              row.status == 426 ? std::optional<std::string_view>("13") : std::nullopt);
  }
}

TEST(HTTPWebSocketHandler, EchoesOverARealConnection) {
  LiveServer live({echo()});
  live.run_client([&] {
    RawClient raw(live.port());
    ASSERT_TRUE(raw.connected());
    raw.send(
        "GET /chat HTTP/1.1\r\nHost: t\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string handshake = raw.receive("\r\n\r\n");
    EXPECT_THAT(handshake, StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    // The accept value of RFC 6455's own example.
    EXPECT_THAT(handshake, HasSubstr("Sec-Websocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    raw.send(client_frame(0x1, "hello"));
    EXPECT_EQ(raw.receive(std::string("\x81\x05hello", 7)), std::string("\x81\x05hello", 7));
    raw.send(client_frame(0x8, std::string("\x03\xe8", 2)));  // close, 1000
    EXPECT_EQ(raw.receive(), std::string("\x88\x02\x03\xe8", 4));
    EXPECT_TRUE(raw.saw_close());
  });
}

}  // namespace
