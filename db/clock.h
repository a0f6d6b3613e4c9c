// The time source of the pool: how long a checkout waits and the retry loop
// sleeps, and the task that keeps the checkouts' time-outs. The pool uses
// Clock::INSTANCE(), the platform's tasks on the monotonic clock; a test gives it
// a clock of its own whose time jumps, so waits take no real time.
//
//   pool.set_clock(test_clock);        // before the pool is used
//   double start = clock.now();
//   clock.sleep(0.5);                  // suspends the calling task
#pragma once

#include <functional>

namespace DB {

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  // Seconds on a scale that never goes back.
  [[nodiscard]] virtual double now() = 0;
  // Suspends the calling task for `seconds`; zero, a negative value or NaN only
  // yields.
  virtual void sleep(double seconds) = 0;
  // Starts `body` as a task of its own, which first runs when the caller waits.
  // Throws when no task can be started (no memory for its stack).
  virtual void start(std::function<void()> body) = 0;

  // The platform's tasks and monotonic clock.
  static Clock& INSTANCE();
};

}  // namespace DB
