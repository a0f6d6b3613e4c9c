#include "corvane/log_handler.h"

#include <cstdint>
#include <optional>

#include "corvane/config.h"
#include "platform/text/number.h"

namespace Corvane {

void CommonLogHandler::call(HTTP::ServerContext& context) {
  Time start = Time::now();
  Time::Span started = Time::monotonic();
  call_next(context);
  Time::Span elapsed = Time::monotonic() - started;
  std::string line = start.to_s("%F %T %z");
  line += ' ';
  line += std::to_string(context.response().status());
  line += ' ';
  line += context.request().method();
  line += ' ';
  // The path and query, also when the client sent the target in absolute form.
  line += context.request().path();
  if (std::optional<std::string_view> query = context.request().query()) {
    line += '?';
    line += *query;
  }
  line += ' ';
  line += elapsed_text(elapsed);
  line += '\n';
  write(line);
}

void CommonLogHandler::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), output_);
  // Readers of a pipe or file see each line as soon as it ends.
  if (!text.empty() && text.back() == '\n') std::fflush(output_);
}

// Spans are whole ticks of 0.1 µs, so the rounding is done on integers: a
// hundredth of a millisecond is 100 ticks, and microseconds need no rounding.
std::string CommonLogHandler::elapsed_text(Time::Span span) {
  std::int64_t ticks = span.ticks();
  if (ticks >= Time::Span::TICKS_PER_MILLISECOND) {
    std::int64_t hundredths = (ticks + 50) / 100;  // halves away from zero; ticks > 0 here
    return float_to_s(static_cast<double>(hundredths) / 100) + "ms";
  }
  return float_to_s(static_cast<double>(ticks) / 10) + "µs";
}

void log(std::string_view message) {
  BaseLogHandler& logger = config().logger();
  std::string text(message);
  text += '\n';
  logger.write(text);
}

}  // namespace Corvane
