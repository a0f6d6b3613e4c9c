// For the framework's tests: the process-wide configuration, registries and
// routes put back to a fresh process's state, and the chain assembled as run()
// assembles it, served on 127.0.0.1 with the framework's closing step:
//
//   Corvane::testing::reset();
//   Corvane::get("/", [](HTTP::Server::Context&) { return "hi"; });
//   Corvane::testing::Framework framework;            // setup(), 404 page, server
//   Corvane::testing::Answer answer = framework.get("/");
//   EXPECT_EQ(answer.body, "hi");
//
// Requests go over a connection of their own, from a thread of their own, with
// "Connection: close", and the answer is read until the server closes.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/config.h"
#include "corvane/helpers/error_pages.h"
#include "corvane/helpers/output.h"
#include "corvane/log_handler.h"
#include "corvane/route_handler.h"
#include "platform/http/server_test_support.h"

namespace Corvane::testing {

// The configuration with its defaults, the registries empty, no routes.
inline void reset() {
  Config::INSTANCE() = Config();
  Config::HANDLERS().clear();
  Config::CUSTOM_HANDLERS().clear();
  Config::FILTER_HANDLERS().clear();
  Config::ERROR_HANDLERS() = Config::ErrorHandlers();
  *RouteHandler::INSTANCE() = RouteHandler();
}

// What a client received: the status, the header block and the body.
struct Answer {
  int status = 0;
  std::string head;  // status line and headers, without the blank line
  std::string body;
  std::string raw;

  // The value of the first header `name` (compared without regard to case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      std::size_t end = head.find("\r\n", at + 2);
      std::string_view line(head.data() + at + 2,
                            (end == std::string::npos ? head.size() : end) - at - 2);
      std::size_t colon = line.find(':');
      if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
      at = end;
    }
    return std::nullopt;
  }

  static Answer parse(std::string raw) {
    Answer answer;
    std::size_t blank = raw.find("\r\n\r\n");
    answer.head = raw.substr(0, blank);
    if (blank != std::string::npos) answer.body = raw.substr(blank + 4);
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    answer.raw = std::move(raw);
    return answer;
  }
};

// Collects what the request logger writes.
class LogCapture {
 public:
  LogCapture() : file_(open_memstream(&data_, &size_)) {}
  ~LogCapture() {
    std::fclose(file_);
    std::free(data_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::FILE* file() const noexcept { return file_; }
  [[nodiscard]] std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// The framework's chain on a live server, assembled as run() does before it
// listens: setup(), and the built-in 404 page unless one is registered. With
// `log`, logging on writes there instead of standard output.
class Framework {
 public:
  explicit Framework(LogCapture* log = nullptr) {
    Config& config = Corvane::config();
    if (log && config.logging) config.set_logger(std::make_shared<CommonLogHandler>(log->file()));
    config.setup();
    register_404_page();
    live_ = std::make_unique<HTTP::testing::LiveServer>(config.handlers());
    live_->server().set_closing_step(close_output);
  }

  [[nodiscard]] HTTP::testing::LiveServer& live() { return *live_; }

  // Sends `raw` on a new connection and reads until the server closes it.
  Answer send(std::string raw) {
    std::string received;
    live_->run_client([&] {
      HTTP::testing::RawClient client(live_->port());
      client.send(raw);
      received = client.receive();
    });
    return Answer::parse(std::move(received));
  }
  // `method` `target` with `headers` (each ending in "\r\n") and `body`.
  Answer request(std::string_view method, std::string_view target, std::string headers = "",
                 std::string_view body = "") {
    std::string raw = std::string(method) + " " + std::string(target) +
                      " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n" + headers;
    if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n";
    raw += body;
    return send(std::move(raw));
  }
  Answer get(std::string_view target) { return request("GET", target); }

 private:
  std::unique_ptr<HTTP::testing::LiveServer> live_;
};

}  // namespace Corvane::testing
