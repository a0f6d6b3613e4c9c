/*
 * Tests the WebSocket handler in three settings: its upgrade check on bare requests, requests
 * served from memory that never become a WebSocket, and a real connection that shakes hands,
 * echoes a message and closes. Client frames are built by hand and server frames compared byte for
 * byte, so the wire format is tested without a WebSocket client library.
 */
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
    // Runs after the procedure has returned. The reference stays valid because the handler keeps
    // the socket on its own stack until the receive loop ends.
    socket.on_message([&socket](std::string_view text) { socket.send(text); });
  });
}

// A client frame: FIN, the opcode, the mask bit with a fixed key, the masked payload.
std::string client_frame(unsigned char opcode, std::string_view payload) {
  const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  // The low seven bits hold a length up to 125, as 126 and 127 announce a longer length field.
  // "hello" gives 0x85.
  frame += static_cast<char>(0x80 | payload.size());  // short payloads only
  frame.append(reinterpret_cast<const char*>(key), 4);
  // The four key bytes repeat, so the fifth payload byte uses key[0] again; "h" (0x68) becomes
  // 0x7a.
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
    // An empty cell means that the header is absent, not that it is sent empty.
    if (!row.upgrade.empty()) headers.add("Upgrade", row.upgrade);
    if (!row.connection.empty()) headers.add("Connection", row.connection);
    HTTP::Request request("GET", "/chat", headers);
    EXPECT_EQ(HTTP::WebSocketHandler::websocket_upgrade_request(request), row.upgrade_request);
  }
}

TEST(HTTPWebSocketHandler, OtherRequestsPassOnAndAMissingKeyFailsBeforeAnythingIsSent) {
  auto next = handler([](ServerContext& context) { context.response().write("route"); });
  std::string plain =
      "GET /chat HTTP/1.1\r\nHost: t\r\nUpgrade: websocket\r\nConnection: upgraded\r\n\r\n";
  std::string keyless =
      "GET /chat HTTP/1.1\r\nHost: t\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  testing::internal::CaptureStderr();
  // Both requests share one connection, with the failing one last, so the first answer shows the
  // pass to the next handler.
  auto responses = parse_responses(serve_bytes(plain + keyless, {echo(), next}).output);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              StartsWith("Missing hash key: \"Sec-Websocket-Key\" (KeyError)\n"));
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].body, "route");
  EXPECT_EQ(responses[1].status, 500);
}

TEST(HTTPWebSocketHandler, EchoesOverARealConnection) {
  LiveServer live({echo()});
  live.run_client([&] {
    RawClient raw(live.port());
    ASSERT_TRUE(raw.connected());
    // The key header is spelled "WebSocket" here and "Websocket" in the handler, so the lookup has
    // to ignore case.
    raw.send(
        "GET /chat HTTP/1.1\r\nHost: t\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string handshake = raw.receive("\r\n\r\n");
    EXPECT_THAT(handshake, StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    // The accept value of RFC 6455's own example.
    EXPECT_THAT(handshake, HasSubstr("Sec-Websocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    raw.send(client_frame(0x1, "hello"));
    // Server frames are unmasked: 0x81 is FIN with the text opcode, then the plain length 5 and
    // the text.
    EXPECT_EQ(raw.receive(std::string("\x81\x05hello", 7)), std::string("\x81\x05hello", 7));
    raw.send(client_frame(0x8, std::string("\x03\xe8", 2)));  // close, 1000
    EXPECT_EQ(raw.receive(), std::string("\x88\x02\x03\xe8", 4));
    EXPECT_TRUE(raw.saw_close());
  });
}

}  // namespace
