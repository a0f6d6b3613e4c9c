// WebSocket routes over loopback with a raw client. Built against both
// releases: the current handler finds routes in its tree, the older one is
// bound to one path and stands in no default chain.
#include "corvane/websocket_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "corvane/corvane.h"
#include "corvane/release.h"
#include "corvane/test_support.h"
#include "platform/http/server_test_support.h"

namespace {

using HTTP::testing::client_frame;
using HTTP::testing::LiveServer;
using HTTP::testing::RawClient;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Chooses at compile time how the tests build the handler, and whether the default chain test runs
// at all.
constexpr bool kBound = Corvane::Release::kWebSocketHandlerBoundToOnePath;

// A server frame of one short text message.
std::string text_frame(std::string_view text) {
  // 0x81 marks a final text frame, and the length takes one byte, which holds for texts up to 125
  // bytes: "hi" becomes 81 02 68 69.
  return std::string("\x81", 1) + static_cast<char>(text.size()) + std::string(text);
}

// Ends the chain with a fixed body, which shows that the handler before it called the next one.
class PassedOn final : public HTTP::Handler {
 public:
  void call(HTTP::ServerContext& context) override { context.response().write("passed on"); }
};

void echo(HTTP::WebSocket& socket, HTTP::ServerContext&) {
  // The callback keeps a reference to the socket, so it must not be called after the socket is
  // gone.
  socket.on_message([&socket](std::string_view text) { socket.send(text); });
}

// The routes of the one current handler, added once per process.
void add_routes() {
  // The handler is shared by the whole process and reset() leaves its tree alone, so adding
  // "/chat" a second time would throw DuplicateError. The static initializer runs once, whichever
  // test comes first.
  static const bool added = [] {
    auto& handler = *Corvane::WebSocketHandler::INSTANCE();
    handler.add_route("/chat", echo);
    handler.add_route("/rooms/:id", [](HTTP::WebSocket& socket, HTTP::ServerContext& context) {
      const auto& params = Corvane::request_additions(context).url_params();
      // The text tells the outcomes apart: "room 7" for a found id, "room ?" for parameters
      // without an id, "room none" for no parameters.
      socket.send("room " + std::string(params ? params->find("id").value_or("?") : "none"));
      echo(socket, context);
    });
    return true;
  }();
  (void)added;
}

const std::string KEY = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// The key argument is a whole header line with its own line end, so passing "" drops the header
// and leaves the request well formed.
std::string upgrade(std::string_view path, std::string_view upgrade, std::string_view connection,
                    std::string_view key = KEY) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: t\r\nUpgrade: " + std::string(upgrade) +
         "\r\nConnection: " + std::string(connection) + "\r\nSec-WebSocket-Version: 13\r\n" + std::string(key) + "\r\n";
}

TEST(CorvaneWebSocketHandler, UpgradesOfItsPathsRunTheRouteOthersPassOn) {
  std::shared_ptr<HTTP::Handler> websockets;
  if constexpr (kBound) {
    websockets = std::make_shared<Corvane::WebSocketHandler>("/chat", echo);
  } else {
    add_routes();
    websockets = Corvane::WebSocketHandler::INSTANCE();
  }
  // The order matters: PassedOn answers whatever reaches it, so it has to stand last.
  LiveServer live({websockets, std::make_shared<PassedOn>()});
  struct Row {
    std::string request;
    bool upgraded;
  };
  // The upgraded rows vary the case of "websocket" and put "Upgrade" in a list. The others each
  // miss one condition: "upgraded" is a different word, "h2c" a different protocol, and "/lobby"
  // has no route.
  const Row rows[] = {
      {upgrade("/chat", "websocket", "Upgrade"), true},
      {upgrade("/chat", "WebSocket", "keep-alive, Upgrade"), true},
      {upgrade("/chat", "websocket", "upgraded"), false},
      {upgrade("/chat", "h2c", "Upgrade"), false},
      {"GET /chat HTTP/1.1\r\nHost: t\r\n\r\n", false},
      {upgrade("/lobby", "websocket", "Upgrade"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    live.run_client([&] {
      RawClient client(live.port());
      client.send(row.request);
      if (!row.upgraded) {
        // The request does not ask for the connection to be closed, so reading stops at the
        // expected text.
        std::string answer = client.receive("passed on");
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(answer, HasSubstr("passed on"));
        return;
      }
      std::string head = client.receive("\r\n\r\n");
      EXPECT_THAT(head, StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
      // This value is derived from the key sent, so it has to change together with KEY.
      EXPECT_THAT(head, HasSubstr("Sec-Websocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
      client.send(client_frame(0x1, "hello"));
      EXPECT_EQ(client.receive(text_frame("hello")), text_frame("hello"));
      // The close code is two bytes, high byte first: 0x03 * 256 + 0xe8 = 1000. The server answers
      // with a close frame carrying the same code.
      client.send(client_frame(0x8, std::string("\x03\xe8", 2)));  // close, 1000
      EXPECT_EQ(client.receive(), std::string("\x88\x02\x03\xe8", 4));
      EXPECT_TRUE(client.saw_close());
    });
  }
}

// In the current release's default chain: routes and WebSocket routes side by
// side, the route parameters of a WebSocket path, and a missing key refused with 400.
TEST(CorvaneWebSocketHandler, DefaultChainServesWebSocketRoutesBeforeRoutes) {
  if constexpr (kBound) GTEST_SKIP() << "the older chain has no WebSocket handler";
  Corvane::testing::reset();
  Corvane::config().logging = false;
  // Comes after reset() without harm, since the WebSocket routes are not part of what it clears.
  add_routes();
  Corvane::get("/chat", [](HTTP::ServerContext&) { return "the chat page"; });
  Corvane::testing::Framework framework;
  EXPECT_EQ(framework.get("/chat").body, "the chat page");
  // "close" is listed beside "Upgrade" because send() reads until the server closes the
  // connection.
  EXPECT_EQ(framework.send(upgrade("/chat", "websocket", "Upgrade, close", "")).status, 400);
  framework.live().run_client([&] {
    // A raw client is used here, as send() would wait for a close that an open WebSocket does not
    // bring.
    RawClient client(framework.live().port());
    client.send(upgrade("/rooms/7", "websocket", "Upgrade"));
    // The procedure's first message may come in the same read as the handshake.
    std::string opening = client.receive(text_frame("room 7"));
    EXPECT_THAT(opening, StartsWith("HTTP/1.1 101 "));
    EXPECT_THAT(opening, ::testing::EndsWith("\r\n\r\n" + text_frame("room 7")));
    client.send(client_frame(0x1, "hi"));
    EXPECT_EQ(client.receive(text_frame("hi")), text_frame("hi"));
  });
}

TEST(CorvaneWebSocketHandler, RoutesAreKeyedUnderWs) {
  // A handler of its own keeps these routes apart from the shared one, where "/chat" may already
  // exist.
  Corvane::WebSocketHandler handler;
  handler.add_route("/chat", echo);
  EXPECT_TRUE(handler.lookup_ws_route("/chat").found());
  // The prefix is added to whatever is asked for, so this searches for "/ws/ws/chat".
  EXPECT_FALSE(handler.lookup_ws_route("/ws/chat").found());
  EXPECT_FALSE(handler.lookup_ws_route("/other").found());
  EXPECT_THROW(handler.add_route("/chat", echo), Radix::DuplicateError);
}

}  // namespace
