// Internal to db/ tests. Virtual time for the pool: sleeps and timer tasks run on
// a clock that stands still while any task can run and jumps to the next wake-up
// when every task waits, so a test of time-outs takes no real time and can check
// exact elapsed times. The scenario runs in tasks; the test's main flow drives:
//
//   DBTest::VirtualClock clock;
//   db->pool().set_clock(clock);
//   clock.run([&] { ... db->query(...) ...; EXPECT_EQ(clock.now(), 6.0); });
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <variant>

#include "db/clock.h"
#include "platform/exception.h"
#include "platform/fiber/fiber.h"

namespace DBTest {

class VirtualClock final : public DB::Clock {
 public:
  double now() override { return now_; }

  void sleep(double seconds) override {
    if (!(seconds > 0)) {
      Fiber::yield();
      return;
    }
    Fiber::Channel<std::monostate> wake;
    // Equal wake-up times keep the order in which the sleeps began.
    sleepers_.emplace(now_ + seconds, &wake);
    wake.receive();
  }

  void start(std::function<void()> body) override {
    if (failing_starts_ > 0) {
      --failing_starts_;
      throw Exception("Cannot allocate a task stack");
    }
    ++started_;
    Fiber::spawn(std::move(body));
  }

  // The next `count` starts fail as a start fails when no stack can be mapped.
  void fail_starts(int count) noexcept { failing_starts_ = count; }
  // Tasks started through this clock.
  [[nodiscard]] int started() const noexcept { return started_; }
  // Tasks asleep on this clock now.
  [[nodiscard]] std::size_t sleeping() const noexcept { return sleepers_.size(); }

  // Runs `scenario` in a task, then lets every task run, moving time on to the
  // next wake-up whenever all of them wait, until none sleeps on this clock.
  void run(const std::function<void()>& scenario) {
    bool done = false;
    Fiber::spawn([&] {
      scenario();
      done = true;
    });
    for (;;) {
      Fiber::run_until_idle();
      if (sleepers_.empty()) break;
      auto first = sleepers_.begin();
      now_ = first->first;
      Fiber::Channel<std::monostate>* wake = first->second;
      sleepers_.erase(first);
      wake->send(std::monostate{});
    }
    if (!done) throw Exception("the scenario waits for ever");
  }

 private:
  double now_ = 0;
  std::multimap<double, Fiber::Channel<std::monostate>*> sleepers_;
  int failing_starts_ = 0;
  int started_ = 0;
};

}  // namespace DBTest
