/*
 * Tests the HTTP server end to end over loopback sockets. All tests but the last start a
 * LiveServer, whose tasks run on the test's own thread, while run_client() runs the client on a
 * second thread and joins it before the test goes on. The server therefore makes progress only
 * while the test's thread waits inside a fiber call. Several tests count the process's open
 * descriptors before and after, and as both ends of each connection live in this process, a leak
 * on either side shows.
 */
#include "platform/http/server.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "platform/http/errors.h"
#include "platform/http/server_test_support.h"
#include "platform/http/test_support.h"

// Failures that the server's next accept4() calls report before the system's
// own accept4() runs again; only the serving thread touches it.
static std::deque<int> injected_accept_errors;

// Defined in the test program, this symbol comes before the C library's in dynamic lookup, so the
// server's accept calls land here.
extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  using Accept = int (*)(int, sockaddr*, socklen_t*, int);
  // RTLD_NEXT finds the definition after this one; calling accept4 by name would recurse.
  static const auto system_accept = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept4"));
  // Each injected failure is used once, in order, and leaves the pending connection in the
  // kernel's queue, so a later call can still accept it.
  if (!injected_accept_errors.empty()) {
    errno = injected_accept_errors.front();
    injected_accept_errors.pop_front();
    return -1;
  }
  return system_accept(fd, address, length, flags);
}

namespace {

using HTTP::ServerContext;
using HTTP::testing::Client;
using HTTP::testing::Fetch;
using HTTP::testing::handler;
using HTTP::testing::LiveServer;
using HTTP::testing::open_descriptors;
using HTTP::testing::parse_responses;
using HTTP::testing::RawClient;
using HTTP::testing::run_client_stalled;
using HTTP::testing::ScaledTimeLimits;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sets no Content-Length: the 13 that the first test expects is the length of "Hello, World!",
// supplied by the server.
std::shared_ptr<HTTP::Handler> hello() {
  return handler([](ServerContext& context) {
    context.response().set_content_type("text/html");
    context.response().write("Hello, World!");
  });
}

TEST(HTTPServer, KeepsConnectionsAliveAndAnswersHeadWithoutBody) {
  LiveServer live({hello()});
  live.run_client([&] {
    // One handle for all three requests: libcurl keeps its open connections across the
    // curl_easy_reset() in fetch(), hence connects of 1, 0 and 0.
    Client client;
    Fetch first = client.fetch(live.url("/"));
    Fetch second = client.fetch(live.url("/again"));
    Fetch head =
        client.fetch(live.url("/"), [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
    EXPECT_EQ(first.result, CURLE_OK);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "Hello, World!");
    EXPECT_THAT(first.headers, HasSubstr("Content-Length: 13\r\n"));
    EXPECT_THAT(first.headers, HasSubstr("Content-Type: text/html\r\n"));
    EXPECT_EQ(first.connects, 1);
    EXPECT_EQ(second.body, "Hello, World!");
    EXPECT_EQ(second.connects, 0);  // the first request's connection was reused
    EXPECT_EQ(head.result, CURLE_OK);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.connects, 0);
  });
}

TEST(HTTPServer, PipelinedRequestsAreAnsweredInOrder) {
  // Echoing the resource makes each answer identify its request, so a swapped pair would show.
  LiveServer live({handler(
      [](ServerContext& context) { context.response().write(context.request().resource()); })});
  live.run_client([&] {
    RawClient raw(live.port());
    // A failed ASSERT leaves only this lambda; run_client() still signals, joins and returns to
    // the test.
    ASSERT_TRUE(raw.connected());
    std::string batch;
    for (int i = 0; i < 50; ++i) {
      batch += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: t\r\n\r\n";
    }
    // All 51 requests are sent before any answer is read. "Connection: close" on the last makes
    // the server end the stream, which is what lets receive() return before its time limit.
    raw.send(batch + "GET /last HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    auto responses = parse_responses(raw.receive());
    EXPECT_TRUE(raw.saw_close());
    // Must be an ASSERT, since the lines below index up to responses[50].
    ASSERT_EQ(responses.size(), 51u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(responses[i].body, "/" + std::to_string(i));
    EXPECT_EQ(responses[50].body, "/last");
  });
}

TEST(HTTPServer, StreamsAChunkedUploadToTheHandler) {
  // The handler sees the body arrive piece by piece and counts it, never holding it whole.
  LiveServer live({handler([](ServerContext& context) {
    std::size_t total = 0, pieces = 0;
    char buffer[4096];
    while (std::size_t n = context.request().body().read(buffer)) {
      // The letters follow the position in the whole body, not in the buffer: a piece that starts
      // at byte 4096 must start with 'o' (4096 % 26 = 14). Lost, repeated or reordered bytes break
      // the pattern.
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(buffer[i], static_cast<char>('a' + (total + i) % 26));
      total += n;
      ++pieces;
    }
    context.response().write(std::to_string(total) + " " + (pieces > 1 ? "streamed" : "whole"));
  })});
  live.run_client([&] {
    struct Source {
      std::size_t sent = 0;
      std::size_t size = 3 * 1024 * 1024;
    } source;
    Client client;
    Fetch upload = client.fetch(live.url("/upload"), [&](CURL* curl) {
      // With no size set, libcurl uses chunked coding over HTTP/1.1, which is the framing under
      // test.
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);  // PUT from a callback, length unknown
      curl_easy_setopt(curl, CURLOPT_READDATA, &source);
      // curl_easy_setopt() is variadic and needs a plain function pointer, hence the unary plus on
      // a lambda without captures; its state comes in through `data`.
      curl_easy_setopt(
          curl, CURLOPT_READFUNCTION,
          +[](char* out, std::size_t size, std::size_t count, void* data) {
            auto& source = *static_cast<Source*>(data);
            // Once everything is sent this is 0, which tells libcurl that the upload is complete.
            std::size_t n = std::min(size * count, source.size - source.sent);
            for (std::size_t i = 0; i < n; ++i)
              out[i] = static_cast<char>('a' + (source.sent + i) % 26);
            source.sent += n;
            return n;
          });
    });
    EXPECT_EQ(upload.result, CURLE_OK);
    EXPECT_EQ(upload.status, 200);
    EXPECT_EQ(upload.body, std::to_string(source.size) + " streamed");
    // curl asks before it sends a body this size; the server answered the 100.
    EXPECT_THAT(upload.headers, StartsWith("HTTP/1.1 100 Continue\r\n"));
  });
}

TEST(HTTPServer, ThrowingHandlerGets500AndTheServerGoesOn) {
  LiveServer live({handler([](ServerContext& context) {
    // Thrown before anything is written, so the status can still become 500.
    if (context.request().path() == "/boom") throw ArgumentError("handler failed");
    context.response().write("fine");
  })});
  testing::internal::CaptureStderr();
  live.run_client([&] {
    Client client;
    Fetch boom = client.fetch(live.url("/boom"));
    Fetch fine = client.fetch(live.url("/fine"));
    EXPECT_EQ(boom.status, 500);
    EXPECT_EQ(fine.status, 200);
    EXPECT_EQ(fine.body, "fine");
    EXPECT_EQ(fine.connects, 1);  // the failure ended the first connection
  });
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              StartsWith("handler failed (ArgumentError)\n"));
}

TEST(HTTPServer, RefusesMalformedRequestsAndClosesTheConnection) {
  struct Row {
    std::string input;
    std::string status_line;
  };
  // The first row frames its body in two conflicting ways, the second is not HTTP, and the last
  // two are well formed but too long, in the target and in a header field.
  const Row rows[] = {
      {"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"BREW /pot HTCPCP/1.0\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /" + std::string(9000, 'u') + " HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 414 URI Too Long\r\n"},
      {"GET / HTTP/1.1\r\nHost: t\r\nCookie: " + std::string(20000, 'c') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  LiveServer live({hello()});
  live.run_client([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.status_line);
      RawClient raw(live.port());
      ASSERT_TRUE(raw.connected());
      raw.send(row.input);
      std::string answer = raw.receive();
      EXPECT_THAT(answer, StartsWith(row.status_line));
      EXPECT_THAT(answer, HasSubstr("Connection: close\r\n"));
      // Only an orderly close counts here. The kernel sends a reset when a socket is closed with
      // input unread, and that would fail this check.
      EXPECT_TRUE(raw.saw_close());
    }
    // A client that vanishes mid-request harms nobody else.
    {
      // Sends 4 of the 100 promised bytes; the block's end then closes the socket before the next
      // client starts.
      RawClient quitter(live.port());
      quitter.send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\npart");
    }
    Client client;
    EXPECT_EQ(client.fetch(live.url("/")).body, "Hello, World!");
  });
}

TEST(HTTPServer, CloseEndsListeningAndIdleConnections) {
  // On the heap so that the test can destroy the server before it binds the port again.
  auto live = std::make_unique<LiveServer>(std::vector<std::shared_ptr<HTTP::Handler>>{hello()});
  int port = live->port();
  // Connecting from the serving thread does not deadlock: the kernel completes the handshake from
  // the listen queue, before the server accepts.
  RawClient idle(port);
  ASSERT_TRUE(idle.connected());
  live->run_client([&] {
    idle.send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_THAT(idle.receive("Hello, World!"), HasSubstr("200 OK"));
  });
  EXPECT_TRUE(live->server().listening());
  live->server().close();
  // Lets the listening task wake, return from listen() and set the flag checked next.
  Fiber::run_until_idle();
  EXPECT_TRUE(live->listen_returned());
  EXPECT_FALSE(live->server().listening());
  live->run_client([&] {
    EXPECT_EQ(idle.receive(), "");
    EXPECT_TRUE(idle.saw_close());
    EXPECT_FALSE(RawClient(port).connected());  // the address is released
  });
  live.reset();
  // And a new server may take the same port at once.
  HTTP::Server again("127.0.0.1", port, {hello()});
  // The server closed `idle` from its side, so the kernel may still hold that connection on this
  // port; binding needs address reuse to succeed.
  EXPECT_NO_THROW(again.bind());
}

TEST(HTTPServer, SeesTheEndOfAStreamThatArrivesWithItsLastBytes) {
  // Each client has the server wait for its next bytes, then sends them and
  // half-closes while the loop stalls: bytes and end arrive as one event.
  struct Row {
    std::string_view name;
    std::string first;  // answered before the stall
    std::string last;
  };
  const std::string get = "GET / HTTP/1.1\r\nHost: t\r\n\r\n";
  // The rows put the end of the stream in different server states: after a whole request, within a
  // body (4 of 10 bytes), within a head, and in a handler reading an upgraded stream.
  const Row rows[] = {
      {"a last request", get, get},
      {"part of a body", get, "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabcd"},
      {"part of a request head", get, "GET / HTTP/1.1\r\nHo"},
      {"an upgraded stream", "GET /upgrade HTTP/1.1\r\nHost: t\r\nConnection: Upgrade\r\n\r\n",
       "\x81\x85"},
  };
  LiveServer live({handler([](ServerContext& context) {
    if (context.request().path() == "/upgrade") {
      context.response().set_status(101);
      context.response().headers().set("Upgrade", "test");
      // read_all() returns at the end of the stream, so this handler finishes only if that end is
      // noticed.
      IO& stream = context.response().upgrade();
      (void)stream.read_all();
      return;
    }
    context.response().write(std::to_string(context.request().body().read_all().size()));
  })});
  constexpr int PER_ROW = 10;
  const std::size_t idle = open_descriptors();
  std::vector<std::unique_ptr<RawClient>> clients;
  live.run_client([&] {
    for (const Row& row : rows) {
      for (int i = 0; i < PER_ROW; ++i) {
        // The 2 s limit is far below the server's unscaled ones (0.375 s at factor 0.005 means 75
        // s idle), so a time limit cannot hide a missed end.
        auto& client = clients.emplace_back(std::make_unique<RawClient>(live.port(), 2.0));
        client->send(row.first);
        // Having the answer's head shows that the server has taken up the first request before the
        // loop stalls.
        EXPECT_THAT(client->receive("\r\n\r\n"), StartsWith("HTTP/1.1 "));
      }
    }
  });
  run_client_stalled([&] {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // Clients were added row by row, ten each: client 23 belongs to rows[2].
      clients[i]->send(rows[i / PER_ROW].last);
      clients[i]->shutdown_write();
    }
  });
  live.run_client([&] {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      SCOPED_TRACE(rows[i / PER_ROW].name);
      (void)clients[i]->receive();
      // A reset is accepted too, since the server may close with bytes unread.
      EXPECT_TRUE(clients[i]->saw_end()) << "connection " << i << " still open";
    }
  });
  // The clients' own sockets count as well, so they go before the comparison.
  clients.clear();
  EXPECT_EQ(open_descriptors(), idle);
}

TEST(HTTPServer, ClosesConnectionsThatStallPastTheirTimeLimits) {
  ScaledTimeLimits limits(0.005);  // a head in 0.3 s, an idle connection for 0.375 s
  struct Row {
    std::string_view name;
    std::string sent;
    std::string_view answer;  // how what the server sends before it closes starts
  };
  const Row rows[] = {
      {"nothing", "", ""},
      {"a request, then nothing", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"part of a head", "GET / HTTP/1.1\r\nHo", "HTTP/1.1 408 Request Timeout\r\n"},
      {"part of a body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 9\r\n\r\nabc", ""},
  };
  LiveServer live({handler([](ServerContext& context) {
    context.response().write(context.request().body().read_all());
  })});
  // Counted before the capture starts and compared after it ends, because the capture holds a
  // descriptor.
  const std::size_t idle = open_descriptors();
  testing::internal::CaptureStderr();
  live.run_client([&] {
    std::vector<std::unique_ptr<RawClient>> clients;
    // All clients send before any is read, so their time limits run side by side.
    for (const Row& row : rows) {
      clients.push_back(std::make_unique<RawClient>(live.port(), 5.0));
      clients.back()->send(row.sent);
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].name);
      std::string answer = clients[i]->receive();
      EXPECT_TRUE(clients[i]->saw_close());
      EXPECT_THAT(answer, StartsWith(rows[i].answer));
      // An empty expected start matches any text, so this count is what shows that no answer came.
      EXPECT_EQ(parse_responses(answer).size(), rows[i].answer.empty() ? 0u : 1u) << answer;
    }
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // stalled clients are no failures
  EXPECT_EQ(open_descriptors(), idle);
}

TEST(HTTPServer, AConnectionInUseOutlivesTheIdleLimit) {
  ScaledTimeLimits limits(0.01);  // idle for 0.75 s
  LiveServer live({hello()});
  live.run_client([&] {
    RawClient raw(live.port(), 5.0);
    // Each 50 ms gap stays well under the limit, but the total does not: a limit measured from the
    // start of the connection would end it near request 15.
    for (int i = 0; i < 20; ++i) {  // 1 s in all
      raw.send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
      ASSERT_THAT(raw.receive("Hello, World!"), HasSubstr("200 OK")) << "request " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

TEST(HTTPServer, APeerThatClosesOrResetsAtAnyPointLeavesNothingBehind) {
  // A reset that arrives with the bytes before it cannot be told from them, so
  // those connections end at the (shortened) time limits instead.
  ScaledTimeLimits limits(0.005);
  const std::string exchange =
      "POST /a HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello"
      "GET /b HTTP/1.1\r\nHost: t\r\n\r\n";
  LiveServer live({handler([](ServerContext& context) {
    context.response().write(context.request().body().read_all());
  })});
  testing::internal::CaptureStderr();  // before counting: it holds a descriptor
  const std::size_t idle = open_descriptors();
  std::vector<std::unique_ptr<RawClient>> clients;
  live.run_client([&] {
    // Two clients for each cut, from nothing sent to the whole exchange. Client i sends i / 2
    // bytes; even ones then half-close, odd ones reset, so client 7 sends 3 bytes and resets.
    for (std::size_t cut = 0; cut <= exchange.size(); ++cut) {
      for (int i = 0; i < 2; ++i) clients.push_back(std::make_unique<RawClient>(live.port(), 5.0));
    }
  });
  run_client_stalled([&] {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      clients[i]->send(std::string_view(exchange).substr(0, i / 2));
      if (i % 2 == 0) {
        clients[i]->shutdown_write();
      } else {
        clients[i]->reset();
      }
    }
  });
  live.run_client([&] {
    // Steps by two because reset() has already closed the odd clients' descriptors.
    for (std::size_t i = 0; i < clients.size(); i += 2) (void)clients[i]->receive();
  });
  clients.clear();
  // Reset clients cannot observe the server's side ending, so this polls for up to 3 s.
  // Fiber::sleep() lets the server's tasks run meanwhile; a thread sleep would stop them.
  for (int wait = 0; wait < 300 && open_descriptors() != idle; ++wait) Fiber::sleep(0.01);
  EXPECT_EQ(open_descriptors(), idle);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(live.server().listening());
}

TEST(HTTPServer, AFailedAcceptEndsOnlyThatConnection) {
  LiveServer live({hello()});
  // Set while no client runs. One connection has to outlast all ten failures, as none of them
  // takes it from the queue.
  injected_accept_errors = {ENETUNREACH, EHOSTUNREACH, ENONET,       ENOPROTOOPT, EOPNOTSUPP,
                            EPERM,       EPROTO,       ECONNABORTED, EMFILE,      ENOBUFS};
  live.run_client([&] {
    RawClient raw(live.port(), 5.0);
    raw.send("GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(raw.receive(), HasSubstr("Hello, World!"));
  });
  // Shows that the server really met every failure and kept accepting.
  EXPECT_TRUE(injected_accept_errors.empty());
  EXPECT_TRUE(live.server().listening());
}

TEST(HTTPServer, AConnectionWithoutATaskStackIsRefusedAndTheServerGoesOn) {
  LiveServer live({hello()});
  const std::size_t idle = open_descriptors();
  testing::internal::CaptureStderr();
  // Armed after LiveServer has spawned its listening task, so the single failure falls to the
  // first connection.
  Fiber::testing::fail_stack_allocations(1);
  live.run_client([&] {
    RawClient refused(live.port(), 5.0);
    refused.send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(refused.receive(), "");
    EXPECT_TRUE(refused.saw_end());
    RawClient served(live.port(), 5.0);
    served.send("GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(served.receive(), HasSubstr("Hello, World!"));
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "HTTP::Server: connection refused: Cannot allocate a task stack: Cannot allocate "
            "memory\n");
  EXPECT_TRUE(live.server().listening());
  EXPECT_EQ(open_descriptors(), idle);
}

TEST(HTTPServer, BindFailuresNameTheAddress) {
  // Port 0 lets the system choose; after bind(), port() gives the actual number, which `second`
  // then collides with.
  HTTP::Server first("127.0.0.1", 0, {});
  first.bind();
  HTTP::Server second("127.0.0.1", first.port(), {});
  try {
    second.bind();
    ADD_FAILURE() << "bound a port in use";
  } catch (const HTTP::BindError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Could not bind to '127.0.0.1:" + std::to_string(first.port()) +
                  "': Address already in use");
  }
  // Above 65535: cut to 16 bits, 70000 would become 4464, a valid but different port.
  EXPECT_THROW(HTTP::Server("127.0.0.1", 70000, {}).bind(), HTTP::BindError);
}

}  // namespace
