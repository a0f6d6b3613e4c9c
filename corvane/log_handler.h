// The request loggers and log(), the framework's one way to write a message.
// With logging on, CommonLogHandler writes one line per request on standard
// output:
//
//   2026-01-01 12:00:00 +0100 200 GET /about?x=1 1.23ms
//
// and log("text") writes "text\n" through it; with logging off NullLogHandler
// takes its place and everything vanishes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/http/handler.h"
#include "platform/time/time.h"

namespace Corvane {

class BaseLogHandler : public HTTP::Handler {
 public:
  // Writes `text` as it is.
  virtual void write(std::string_view text) = 0;
};

class CommonLogHandler final : public BaseLogHandler {
 public:
  // Lines go to `output`, standard output by default. Each line goes out whole
  // at its line end, also when the stream is a pipe or a file.
  explicit CommonLogHandler(std::FILE* output = stdout) noexcept : output_(output) {}

  // Runs the rest of the chain, then writes the request's line. A failure from
  // the rest of the chain passes through and leaves no line.
  void call(HTTP::ServerContext& context) override;
  // Writes `text` unchanged, flushing when it ends in a line feed.
  void write(std::string_view text) override;
  // "12.5ms" from one millisecond on, else microseconds: "250.0µs". Two decimal
  // places, halves away from zero, shortest float text.
  [[nodiscard]] static std::string elapsed_text(Time::Span span);

 private:
  std::FILE* output_;
};

class NullLogHandler final : public BaseLogHandler {
 public:
  void call(HTTP::ServerContext& context) override { call_next(context); }
  void write(std::string_view) override {}
};

// Writes `message` and a line end through the configuration's logger; nothing
// when logging is off. Throws NilAssertionError before the chain is set up.
void log(std::string_view message);

}  // namespace Corvane
