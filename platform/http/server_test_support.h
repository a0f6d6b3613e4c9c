// For tests, here and in the layers above (target platform_http_testing).
//
// A server on 127.0.0.1 and a port the system picks, served by this thread's
// tasks while a client runs on a thread of its own: libcurl, or a raw socket
// for bytes no well-behaved client sends. The test's task waits for the client
// through a pipe, never by sleeping, and every client call has a time limit.
//
//   LiveServer server({hello});
//   server.run_client([&] { Fetch answer = fetch(server.url("/")); ... });
//
// client_frame() builds the masked frames a WebSocket client sends.
#pragma once

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <http_parser.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fiber/fiber.h"
#include "platform/http/handler.h"
#include "platform/http/headers.h"
#include "platform/http/server.h"
#include "platform/http/time_limits.h"
#include "platform/io/file_descriptor.h"
#include "platform/websocket/websocket_test_support.h"

namespace HTTP::testing {

constexpr double CLIENT_SECONDS = 20;

class LiveServer {
 public:
  explicit LiveServer(std::vector<std::shared_ptr<Handler>> handlers,
                      std::shared_ptr<TLSContext> tls = nullptr)
      : server_(std::make_unique<Server>("127.0.0.1", 0, std::move(handlers))) {
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    EXPECT_TRUE(curl_ready);
    if (tls) server_->set_tls(std::move(tls));
    server_->bind();  // clients may connect from here on: the readiness signal
    Fiber::spawn([this] {
      server_->listen();
      listen_returned_ = true;
    });
  }
  ~LiveServer() {
    server_->close();
    Fiber::run_until_idle();
  }

  [[nodiscard]] Server& server() { return *server_; }
  [[nodiscard]] int port() const { return server_->port(); }
  [[nodiscard]] bool listen_returned() const { return listen_returned_; }
  [[nodiscard]] std::string url(std::string_view path, std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

  // Runs `client` on its own thread while this task serves; returns when it ends.
  void run_client(const std::function<void()>& client) {
    int done[2];
    ASSERT_EQ(::pipe2(done, O_CLOEXEC | O_NONBLOCK), 0);
    std::thread thread([&] {
      client();
      char byte = 1;
      (void)!::write(done[1], &byte, 1);
    });
    FileDescriptor done_read(done[0]), done_write(done[1]);
    bool finished = Fiber::wait_readable(done[0], CLIENT_SECONDS);
    thread.join();  // each client call has its own limit, so this ends
    EXPECT_TRUE(finished) << "client took longer than " << CLIENT_SECONDS << " s";
  }

 private:
  std::unique_ptr<Server> server_;
  bool listen_returned_ = false;
};

// What libcurl received for one request.
struct Fetch {
  long status = 0;
  std::string headers;  // the raw header block(s)
  std::string body;
  long connects = 0;  // new connections made for it: 0 when one was reused
  CURLcode result = CURLE_OK;
};

// One libcurl handle, so that its requests may share a connection.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  [[nodiscard]] CURL* handle() { return curl_; }

  // `configure` may set further options on the handle before the request.
  Fetch fetch(const std::string& url, const std::function<void(CURL*)>& configure = {}) {
    Fetch fetch;
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(CLIENT_SECONDS / 2));
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &fetch.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &fetch.headers);
    if (configure) configure(curl_);
    fetch.result = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &fetch.status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &fetch.connects);
    return fetch;
  }

 private:
  static std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  CURL* curl_;
};

// Runs `client` on a thread of its own while this thread's tasks stand still: the
// event loop stalls, so whatever the client sends meanwhile reaches the server's
// next poll as one readiness event per connection.
inline void run_client_stalled(const std::function<void()>& client) { std::thread(client).join(); }

// The server's time limits at `factor` times their constants while it lives.
class ScaledTimeLimits {
 public:
  explicit ScaledTimeLimits(double factor) { scale_time_limits(factor); }
  ~ScaledTimeLimits() { scale_time_limits(1); }
  ScaledTimeLimits(const ScaledTimeLimits&) = delete;
  ScaledTimeLimits& operator=(const ScaledTimeLimits&) = delete;
};

// How many descriptors the process holds.
inline std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A blocking socket connected to 127.0.0.1:`port`, with a time limit on each
// receive and send.
class RawClient {
 public:
  explicit RawClient(int port, double seconds = CLIENT_SECONDS / 2)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    auto whole = static_cast<time_t>(seconds);
    timeval limit{whole, static_cast<suseconds_t>((seconds - static_cast<double>(whole)) * 1e6)};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may refuse before it has read everything
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads until `until` appears (when given) or the server closes; also stops
  // at the time limit or on an error.
  std::string receive(std::string_view until = {}) {
    std::string received;
    char buffer[4096];
    while (until.empty() || received.find(until) == std::string::npos) {
      ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = n == 0;
        reset_ = n < 0 && errno == ECONNRESET;
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }
  // True when the last receive() ended because the server closed.
  [[nodiscard]] bool saw_close() const { return closed_; }
  // True when it ended because the server closed or reset the connection.
  [[nodiscard]] bool saw_end() const { return closed_ || reset_; }
  void shutdown_write() { ::shutdown(fd_.get(), SHUT_WR); }
  // Drops the connection with a reset rather than an orderly close.
  void reset() {
    linger drop{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    fd_.close();
  }
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
  bool connected_ = false;
  bool closed_ = false;
  bool reset_ = false;
};

// One answer as a client reads it.
struct ParsedResponse {
  int status = 0;
  Headers headers;
  std::string body;
  bool chunked = false;
  bool complete = false;  // the message ended where its framing says
};

// Reads the answers in `bytes` as a client would; `head` says which of them
// answer a HEAD request (and so have no body whatever their headers say).
// Reading stops at the first answer that does not parse.
inline std::vector<ParsedResponse> parse_responses(std::string_view bytes,
                                                   std::vector<bool> head = {}) {
  struct Reader {
    std::vector<ParsedResponse> responses;
    std::vector<bool> head;
    std::string field;
    bool in_value = false;
  } reader{{}, std::move(head), {}, false};
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_message_begin = [](http_parser* p) {
    auto& r = *static_cast<Reader*>(p->data);
    r.responses.emplace_back();
    r.field.clear();
    r.in_value = false;
    return 0;
  };
  settings.on_header_field = [](http_parser* p, const char* at, std::size_t n) {
    auto& r = *static_cast<Reader*>(p->data);
    if (r.in_value) r.field.clear();
    r.in_value = false;
    r.field.append(at, n);
    return 0;
  };
  settings.on_header_value = [](http_parser* p, const char* at, std::size_t n) {
    auto& r = *static_cast<Reader*>(p->data);
    // Values arrive whole here: the bytes are fed in one piece.
    if (!r.in_value) r.responses.back().headers.add(r.field, std::string_view(at, n));
    r.in_value = true;
    return 0;
  };
  settings.on_headers_complete = [](http_parser* p) {
    auto& r = *static_cast<Reader*>(p->data);
    ParsedResponse& response = r.responses.back();
    response.status = static_cast<int>(p->status_code);
    response.chunked = (p->flags & F_CHUNKED) != 0;
    std::size_t index = r.responses.size() - 1;
    return index < r.head.size() && r.head[index] ? 1 : 0;
  };
  settings.on_body = [](http_parser* p, const char* at, std::size_t n) {
    static_cast<Reader*>(p->data)->responses.back().body.append(at, n);
    return 0;
  };
  settings.on_message_complete = [](http_parser* p) {
    static_cast<Reader*>(p->data)->responses.back().complete = true;
    return 0;
  };
  http_parser parser;
  http_parser_init(&parser, HTTP_RESPONSE);
  parser.data = &reader;
  http_parser_execute(&parser, &settings, bytes.data(), bytes.size());
  // A body that runs to the end of the connection ends here.
  if (HTTP_PARSER_ERRNO(&parser) == HPE_OK) http_parser_execute(&parser, &settings, nullptr, 0);
  return reader.responses;
}

}  // namespace HTTP::testing
