// Internal to platform/http/ tests.
//
// Runs a connection over bytes in memory: the client's input arrives in pieces
// of a chosen size, and everything the server writes is recorded, write by
// write. No socket and no task switch is involved, so a test sees exactly what
// the server sends for a given input.
//
//   TestHandler echo([](HTTP::Server::Context& c) { c.response().write("hi"); });
//   Exchange exchange = serve_bytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n", {echo});
//   exchange.output;   // "HTTP/1.1 200 OK\r\n..."
#pragma once

#include <http_parser.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/connection.h"
#include "platform/http/handler.h"
#include "platform/http/server_test_support.h"

namespace HTTP::testing {

class MemoryTransport final : public Transport {
 public:
  MemoryTransport(std::string input, std::size_t piece) : input_(std::move(input)), piece_(piece) {}

  std::size_t read(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), input_.size() - position_, piece_});
    std::memcpy(buffer.data(), input_.data() + position_, n);
    position_ += n;
    return n;
  }
  void write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    output.append(bytes);
  }
  void write_parts(std::span<const std::string_view> parts) override {
    std::string joined;
    for (std::string_view part : parts) joined.append(part);
    write(joined);
  }
  void close() override { closed_ = true; }
  [[nodiscard]] bool closed() const override { return closed_; }
  [[nodiscard]] std::size_t unread() const { return input_.size() - position_; }

  std::string output;
  std::vector<std::string> writes;

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::size_t piece_;
  bool closed_ = false;
};

class TestHandler final : public Handler {
 public:
  explicit TestHandler(std::function<void(ServerContext&)> body) : body_(std::move(body)) {}
  void call(ServerContext& context) override { body_(context); }

 private:
  std::function<void(ServerContext&)> body_;
};

inline std::shared_ptr<Handler> handler(std::function<void(ServerContext&)> body) {
  return std::make_shared<TestHandler>(std::move(body));
}

struct Exchange {
  std::string output;
  std::vector<std::string> writes;
  bool closed;
};

// Serves `input` through `handlers` (linked in order) until the connection ends.
inline Exchange serve_bytes(std::string input, std::vector<std::shared_ptr<Handler>> handlers,
                            std::size_t piece = 1 << 20,
                            ServerResponse::ClosingStep closing_step = {}) {
  auto state = std::make_shared<ServerState>();
  for (std::size_t i = 0; i + 1 < handlers.size(); ++i) handlers[i]->set_next(handlers[i + 1]);
  state->handlers = std::move(handlers);
  state->closing_step = std::move(closing_step);
  auto transport = std::make_unique<MemoryTransport>(std::move(input), piece);
  MemoryTransport& memory = *transport;
  Connection connection(state, std::move(transport));
  connection.serve();
  return {memory.output, memory.writes, memory.closed()};
}

}  // namespace HTTP::testing
