/*
 * Backs the pool's clock with the platform: monotonic time for now(), fibers for sleep() and
 * start(), all through one shared object without state.
 */
#include "db/clock.h"

#include "platform/fiber/fiber.h"
#include "platform/time/time.h"

namespace DB {

namespace {

class TaskClock final : public Clock {
 public:
  double now() override { return Time::monotonic().seconds(); }
  void sleep(double seconds) override { Fiber::sleep(seconds); }
  void start(std::function<void()> body) override { Fiber::spawn(std::move(body)); }
};

}  // namespace

Clock& Clock::INSTANCE() {
  static TaskClock clock;
  return clock;
}

}  // namespace DB
