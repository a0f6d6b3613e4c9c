/*
 * Runs channels and select on the real scheduler, where the test body is itself a task. A spawned
 * task does nothing until the test yields or waits, so the tests spawn first, park the tasks with
 * yield() or run_until_idle(), and then act on the channel. Where order matters, tasks append to a
 * shared log, which needs no lock because they all run on one thread. The channels are locals that
 * tasks hold by reference, and their destructor asserts that nobody still waits on them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fiber/fiber.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

TEST(FiberChannel, SendSwitchesToWaitingReceiverAndOnlyReadiesSender) {
  Fiber::Channel<int> channel;
  std::vector<std::string> log;
  Fiber::spawn([&] {
    log.push_back("receiver waits");
    log.push_back("receiver got " + std::to_string(channel.receive()));
  });
  Fiber::yield();
  Fiber::spawn([&] { log.push_back("bystander runs"); });
  // Queues this task behind the bystander and resumes the receiver directly, without a turn in the
  // ready queue. When the receiver ends, the queue supplies the bystander, then this task.
  channel.send(1);
  log.push_back("sender goes on");
  // The bystander was ready before the sender, so it runs first.
  EXPECT_THAT(log,
              ElementsAre("receiver waits", "receiver got 1", "bystander runs", "sender goes on"));
}

TEST(FiberChannel, SendWithoutReceiverWaitsUntilOneTakesTheValue) {
  Fiber::Channel<std::string> channel;
  std::vector<std::string> log;
  Fiber::spawn([&] {
    channel.send("seven");
    log.push_back("sender done");
  });
  Fiber::yield();
  log.push_back("receiving");
  log.push_back("got " + channel.receive());  // the receiver goes on; the sender is only ready
  Fiber::run_until_idle();
  EXPECT_THAT(log, ElementsAre("receiving", "got seven", "sender done"));
}

TEST(FiberChannel, CloseWakesEveryWaiterWithClosedChannelError) {
  Fiber::Channel<int> receiving;
  Fiber::Channel<int> sending;
  int failures = 0;
  auto expect_closed = [&](auto operation) {
    // Copies the operation, because the task runs it after expect_closed has returned; the counter
    // stays a reference so that all three tasks add to one total.
    return [&failures, operation] {
      try {
        operation();
      } catch (const Fiber::ClosedChannelError& error) {
        EXPECT_STREQ(error.what(), "Channel is closed");
        ++failures;
      }
    };
  };
  Fiber::spawn(expect_closed([&] { (void)receiving.receive(); }));
  Fiber::spawn(expect_closed([&] { (void)receiving.receive(); }));
  Fiber::spawn(expect_closed([&] { sending.send(1); }));
  Fiber::run_until_idle();
  receiving.close();
  sending.close();
  sending.close();  // a second close does nothing
  Fiber::run_until_idle();
  EXPECT_EQ(failures, 3);
  EXPECT_TRUE(receiving.closed());
  // Must throw at once: with no receiver, a send that waited here would never be woken.
  EXPECT_THAT([&] { sending.send(2); },
              ThrowsMessage<Fiber::ClosedChannelError>(HasSubstr("closed")));
  EXPECT_THROW((void)sending.receive(), Fiber::ClosedChannelError);
}

TEST(FiberSelect, TakesAWaitingSenderAtOnceInArgumentOrder) {
  Fiber::Channel<int> numbers;
  Fiber::Channel<std::string> words;
  Fiber::spawn([&] { words.send("word"); });
  Fiber::spawn([&] { numbers.send(3); });
  Fiber::yield();  // both senders now wait
  // The words sender queued first, yet numbers wins because select tries its arguments in order.
  // The second select finds numbers empty and moves on to words.
  std::variant<int, std::string> first = Fiber::select(numbers, words);
  ASSERT_EQ(first.index(), 0U);
  EXPECT_EQ(std::get<0>(first), 3);
  std::variant<int, std::string> second = Fiber::select(numbers, words);
  ASSERT_EQ(second.index(), 1U);
  EXPECT_EQ(std::get<1>(second), "word");
  Fiber::run_until_idle();
}

// The pool's hand-over: the woken task leaves its other channel before anyone else runs.
TEST(FiberSelect, WokenTaskStopsListeningOnItsOtherChannels) {
  for (std::size_t woken : {0U, 1U}) {
    SCOPED_TRACE(woken);
    Fiber::Channel<int> first;
    Fiber::Channel<int> second;
    Fiber::Channel<int>* channels[] = {&first, &second};
    std::vector<std::string> log;
    Fiber::spawn([&] {
      std::variant<int, int> result = Fiber::select(first, second);
      log.push_back(
          "select " + std::to_string(result.index()) + " got " +
          std::to_string(result.index() == 0 ? std::get<0>(result) : std::get<1>(result)));
    });
    Fiber::yield();
    Fiber::spawn([&] {
      channels[1 - woken]->send(9);  // must find no receiver and wait
      log.push_back("other sent");
    });
    // With woken = 0, this removes the select from the second channel before switching to it. The
    // task sending 9 runs next, finds no receiver there and waits, so the log holds two entries
    // when this send returns.
    channels[woken]->send(5);
    log.push_back("sender back");
    EXPECT_THAT(log, ElementsAre("select " + std::to_string(woken) + " got 5", "sender back"));
    EXPECT_EQ(channels[1 - woken]->receive(), 9);
    Fiber::run_until_idle();
    EXPECT_EQ(log.back(), "other sent");
  }
}

TEST(FiberSelect, ClosedChannelEndsTheSelect) {
  Fiber::Channel<int> open;
  Fiber::Channel<int> closing;
  bool closed_seen = false;
  Fiber::spawn([&] {
    try {
      (void)Fiber::select(open, closing);
    } catch (const Fiber::ClosedChannelError&) {
      closed_seen = true;
    }
  });
  Fiber::yield();
  closing.close();
  Fiber::run_until_idle();
  EXPECT_TRUE(closed_seen);
  // Nobody listens on `open` any more, and a select over a closed channel fails at once.
  EXPECT_THROW((void)Fiber::select(open, closing), Fiber::ClosedChannelError);
}

// The pool's wait: a select between a release and a one-shot timer task.
TEST(FiberSelect, TimerTaskWinsWhenNothingIsReleased) {
  Fiber::Channel<std::monostate> availability;
  Fiber::Channel<std::monostate> timer;
  Fiber::spawn([&] {
    Fiber::sleep(0.01);
    timer.send({});
  });
  // Nothing is ready while this waits, so the event loop runs until the 10 ms timer fires; the
  // timer task's send then resumes the select with index 1.
  EXPECT_EQ(Fiber::select(availability, timer).index(), 1U);
}

}  // namespace
