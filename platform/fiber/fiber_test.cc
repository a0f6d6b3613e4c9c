/*
 * Exercises cooperative tasks on one thread: how they are queued, how sleeps, descriptor waits,
 * mutexes and channels suspend and resume them, and how failures inside them are reported. The
 * test body takes part as a task itself, so spawned work runs only once the body yields, sleeps,
 * waits or calls run_until_idle(). Many lambdas capture the test's locals by reference, so such a
 * task has to finish before the body returns. Cases that end the process run in a death test's
 * child process, where the exit status and the text on stderr are checked.
 */
#include "platform/fiber/fiber.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io/file_descriptor.h"

using ::testing::ElementsAre;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both ends of a socket pair, closed at the end of the test.
struct SocketPair {
  SocketPair() {
    int fds[2];
    // Non-blocking ends keep a read with no data from stopping the thread, and with it the other
    // tasks.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    near = FileDescriptor(fds[0]);
    far = FileDescriptor(fds[1]);
  }
  FileDescriptor near;
  FileDescriptor far;
};

// Spawning only queues a task, so "main" is logged first. The yield puts the body behind both
// tasks; "a1" runs and its own yield goes behind the body, so the queue is then b, body, a, which
// gives "b", "main again", "a2".
TEST(Fiber, SpawnedTaskRunsWhenTheSpawnerYields) {
  std::vector<std::string> log;
  Fiber::spawn([&] {
    log.push_back("a1");
    Fiber::yield();
    log.push_back("a2");
  });
  Fiber::spawn([&] { log.push_back("b"); });
  log.push_back("main");
  Fiber::yield();
  log.push_back("main again");
  Fiber::run_until_idle();
  EXPECT_THAT(log, ElementsAre("main", "a1", "b", "main again", "a2"));
}

TEST(Fiber, SleepersWakeInDeadlineOrderAfterTheirTime) {
  std::vector<int> woken;
  Clock::time_point start = Clock::now();
  for (int tenths : {3, 1, 2}) {
    // The value is copied because the loop variable is gone by the time the task runs; 3 sleeps
    // for 0.03 s.
    Fiber::spawn([&woken, tenths] {
      Fiber::sleep(tenths * 0.01);
      woken.push_back(tenths);
    });
  }
  // Lets the three tasks start and begin their sleeps, yet ends before the earliest deadline at 10
  // ms.
  Fiber::sleep(0.005);
  EXPECT_TRUE(woken.empty());
  Fiber::run_until_idle();
  EXPECT_THAT(woken, ElementsAre(1, 2, 3));
  // The longest sleep is 30 ms, so this also shows that run_until_idle() waits for sleeping tasks
  // instead of returning while they are pending.
  EXPECT_GE(seconds_since(start), 0.03);
}

TEST(Fiber, WaitReadableReturnsOnDataHangUpOrTimeout) {
  SocketPair sockets;
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(Fiber::wait_readable(sockets.near.get(), 0.02));
  EXPECT_GE(seconds_since(start), 0.015);  // the event loop's clock is coarse

  Fiber::spawn([&] {
    Fiber::sleep(0.005);
    EXPECT_EQ(::write(sockets.far.get(), "x", 1), 1);
  });
  EXPECT_TRUE(Fiber::wait_readable(sockets.near.get(), 5.0));
  char byte;
  // Takes the byte out again, so that the wait after the close below can end only through the
  // hang-up.
  EXPECT_EQ(::read(sockets.near.get(), &byte, 1), 1);

  EXPECT_TRUE(Fiber::wait_writable(sockets.near.get()));
  Fiber::spawn([&] { sockets.far.close(); });
  EXPECT_TRUE(Fiber::wait_readable(sockets.near.get()));  // hung up
  // A read of 0 bytes is the end of the stream: a closed peer counts as readable although no data
  // came.
  EXPECT_EQ(::read(sockets.near.get(), &byte, 1), 0);
}

TEST(Fiber, WaitOnUnpollableOrBadDescriptor) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Fiber::wait_readable(::fileno(file), 1.0));  // a regular file is always ready
  std::fclose(file);
  // Relies on 1000 not being an open descriptor in the test process.
  EXPECT_THROW((void)Fiber::wait_readable(1000), Exception);
}

TEST(FiberWatcher, RemembersReadinessAndTimesOut) {
  SocketPair sockets;
  // Declared after the sockets, so it is destroyed before the descriptor it watches is closed.
  Fiber::Watcher watcher(sockets.near.get());
  EXPECT_TRUE(watcher.wait_writable());  // a new socket is writable
  EXPECT_FALSE(watcher.wait_readable(0.01));

  // Data that arrives while nobody waits wakes the next wait at once.
  EXPECT_EQ(::write(sockets.far.get(), "ab", 2), 2);
  // Gives the event loop a turn to notice the bytes while no task waits; without it the next line
  // would test an ordinary wait.
  Fiber::sleep(0.005);
  EXPECT_TRUE(watcher.wait_readable(0.5));
  char bytes[2];
  EXPECT_EQ(::read(sockets.near.get(), bytes, 2), 2);

  Fiber::spawn([&] {
    Fiber::sleep(0.005);
    EXPECT_EQ(::write(sockets.far.get(), "c", 1), 1);
  });
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(watcher.wait_readable(5.0));
  // Far below the 5 s limit, so it was the byte written after about 5 ms that ended the wait.
  EXPECT_LT(seconds_since(start), 1.0);
  watcher.close();
  EXPECT_TRUE(watcher.closed());
}

TEST(FiberWatcher, ADeadlineEndsTheWaitAndLaterOnesMoveIt) {
  SocketPair sockets;
  Fiber::Watcher watcher(sockets.near.get());
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(watcher.wait_readable_until(start + std::chrono::milliseconds(20)));
  EXPECT_GE(seconds_since(start), 0.02);
  EXPECT_FALSE(watcher.wait_readable_until(start));  // passed already: no wait

  // A later deadline keeps the armed timer, a sooner one moves it forward, and a
  // wait without a deadline is not ended by it.
  start = Clock::now();
  Fiber::spawn([&] {
    Fiber::sleep(0.06);
    EXPECT_EQ(::write(sockets.far.get(), "a", 1), 1);
  });
  EXPECT_TRUE(watcher.wait_readable_until(start + std::chrono::seconds(5)));
  char byte;
  EXPECT_EQ(::read(sockets.near.get(), &byte, 1), 1);
  start = Clock::now();
  EXPECT_FALSE(watcher.wait_readable_until(start + std::chrono::milliseconds(10)));
  // The wait before this one left a timer for 5 s. Had the 10 ms deadline not moved it forward,
  // this wait would have lasted until then.
  EXPECT_LT(seconds_since(start), 2.0);

  start = Clock::now();
  // The byte ends the next wait well before its 30 ms deadline, which leaves that timer armed for
  // the plain wait that follows.
  Fiber::spawn([&] { EXPECT_EQ(::write(sockets.far.get(), "b", 1), 1); });
  EXPECT_TRUE(watcher.wait_readable_until(start + std::chrono::milliseconds(30)));
  EXPECT_EQ(::read(sockets.near.get(), &byte, 1), 1);
  Clock::time_point plain = Clock::now();
  EXPECT_FALSE(watcher.wait_readable(0.2));  // the armed timer fires meanwhile, at 30 ms
  EXPECT_GE(seconds_since(plain), 0.15);     // the event loop's clock may run a little early
}

TEST(FiberWatcher, CloseWakesTheWaitingTask) {
  SocketPair sockets;
  // Held by pointer so that the test can destroy the watcher while a task is suspended inside one
  // of its methods.
  auto watcher = std::make_unique<Fiber::Watcher>(sockets.near.get());
  bool woke = false;
  Fiber::spawn([&] {
    (void)watcher->wait_readable(5.0);
    woke = true;
  });
  // The task must be inside its wait before the reset; started later, it would call through an
  // empty pointer.
  Fiber::yield();
  watcher.reset();
  Fiber::run_until_idle();
  EXPECT_TRUE(woke);
}

TEST(FiberMutex, ExcludesAcrossSuspensionsAndHandsOnInArrivalOrder) {
  Fiber::Mutex mutex;
  int inside = 0;
  int most_inside = 0;
  std::vector<int> order;
  // Held by the body while the tasks are spawned, so that they queue up in a known order before
  // any of them enters.
  mutex.lock();
  for (int id = 0; id < 3; ++id) {
    Fiber::spawn([&, id] {
      for (int round = 0; round < 3; ++round) {
        std::lock_guard<Fiber::Mutex> guard(mutex);
        order.push_back(id);
        // Counts the tasks inside the lock and keeps the peak. The sleep that follows, with the
        // lock held, gives the others the chance to break in.
        most_inside = std::max(most_inside, ++inside);
        Fiber::sleep(0.001);
        --inside;
      }
    });
  }
  Fiber::yield();  // all three now wait, in spawn order
  // try_lock() gives up at once, even for the task that already holds the mutex.
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
  Fiber::run_until_idle();
  EXPECT_EQ(most_inside, 1);
  // When task 0 unlocks and asks again, it lines up behind 1 and 2. If it could retake the lock at
  // once, the order would begin 0, 0.
  EXPECT_THAT(order, ElementsAre(0, 1, 2, 0, 1, 2, 0, 1, 2));
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

TEST(Fiber, SignalHandlerRunsInATaskOfItsOwnEachTime) {
  Fiber::Channel<int> arrivals;
  int calls = 0;
  Fiber::on_signal(SIGUSR1, [&] {
    ++calls;
    arrivals.send(calls);
  });
  // The handler's code runs in a task, so the count is read through the channel: receive()
  // suspends the body until that task has sent it.
  std::raise(SIGUSR1);
  EXPECT_EQ(arrivals.receive(), 1);
  std::raise(SIGUSR1);
  EXPECT_EQ(arrivals.receive(), 2);
  // Lets the handler's task run to its end while the locals it refers to still exist.
  Fiber::run_until_idle();
}

// A task's caught exception must survive other tasks catching while it is suspended:
// the first task to catch resumes first, while the other's exception is the newest.
TEST(Fiber, EachTaskKeepsItsOwnCaughtException) {
  std::vector<std::string> rethrown;
  auto task = [&](std::string message, double delay) {
    // The message and delay are copied, since the parameters of the outer lambda are gone when the
    // task runs.
    return [&rethrown, message, delay] {
      try {
        try {
          throw Exception(message);
        } catch (...) {
          Fiber::sleep(delay);
          // A bare throw takes the exception the C++ runtime holds as current for the thread.
          // "first" resumes at about 2 ms while "second" sleeps until 6 ms, so state shared
          // between tasks would rethrow the wrong one.
          throw;
        }
      } catch (const Exception& exception) {
        rethrown.emplace_back(exception.what());
      }
    };
  };
  Fiber::spawn(task("first", 0.002));
  Fiber::spawn(task("second", 0.006));
  Fiber::run_until_idle();
  EXPECT_THAT(rethrown, ElementsAre("first", "second"));
}

TEST(FiberDeathTest, ExceptionEndsOnlyItsTaskWithAReport) {
  // This style runs the test program afresh for the child instead of continuing from a fork of the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern wants both reports in spawn order, the thrown int having no class name to show,
  // and then the line that proves run_until_idle() returned normally.
  EXPECT_EXIT(
      {
        Fiber::spawn([] { throw ArgumentError("bad input"); });
        Fiber::spawn([] { throw 42; });
        Fiber::run_until_idle();
        std::fputs("main goes on\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "bad input \\(ArgumentError\\)\n(.*\n)* \\(unknown exception\\)\nmain goes on");
}

volatile bool deeper = true;  // hides the endless recursion from the compiler

void overflow(int depth) {
  // Being volatile, the array and its writes stay, so each level uses at least 1 KiB. That is less
  // than a page, so the recursion cannot step over the guard page untouched.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (deeper) overflow(depth + 1);
  frame[1] = frame[0];  // keeps the call from becoming a loop
}

TEST(FiberDeathTest, StackOverflowIsReportedThenFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A normal exit with status 0 fails both branches, so the test also fails if the recursion ends
  // without a fault.
  auto faulted = [](int status) {
    // The sanitizer reports the fault again itself and exits with an error status.
    return WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WEXITSTATUS(status) != 0;
  };
  EXPECT_EXIT(
      {
        Fiber::spawn([] {});
        Fiber::spawn([] { overflow(0); }, "deep");
        Fiber::run_until_idle();
        std::exit(0);
      },
      faulted,
      "Fiber: stack overflow in task [0-9]+ \\(deep\\): it ran past the end of its [0-9]+ KiB "
      "stack into the guard page\n");
}

// The first value comes from the spawned task, which then ends. With no other task, timer or
// descriptor left to wake the body, the second receive can never finish.
TEST(FiberDeathTest, WaitThatNothingCanEndIsADeadlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Fiber::Channel<int> silent;
        Fiber::spawn([&] { silent.send(1); });
        (void)Fiber::select(silent);  // takes the one value
        (void)silent.receive();
      },
      "deadlock");
}

// Resident memory of this process, or 0 when the line is not found. From "VmRSS:    5120 kB" the
// substring drops the label, and stol skips the blanks and stops at the unit, giving 5120.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// An HTTP server keeps one task per idle connection.
TEST(Fiber, TenThousandIdleTasksStaySmall) {
  constexpr int TASKS = 10000;
  Fiber::Channel<int> never;
  int ended = 0;
  // Unused when the measurement below is compiled out.
  [[maybe_unused]] long before = resident_kib();
  for (int i = 0; i < TASKS; ++i) {
    Fiber::spawn([&] {
      try {
        (void)never.receive();
      } catch (const Fiber::ClosedChannelError&) {
        ++ended;
      }
    });
  }
  // Starts every task and returns although all of them wait on the channel: idle means nothing is
  // left to run, not that every task has ended.
  Fiber::run_until_idle();
#if !defined(SANITIZE_ADDRESS)  // the sanitizer's shadow memory would dominate
  // Growth of 80000 KiB, for example, is 8192 bytes for each of the 10000 tasks.
  long per_task = (resident_kib() - before) * 1024 / TASKS;
  EXPECT_LT(per_task, 16 * 1024) << per_task << " bytes resident per task";
#endif
  // Ends each receive with ClosedChannelError, so the tasks finish before the channel and the
  // counter go out of scope.
  never.close();
  Fiber::run_until_idle();
  EXPECT_EQ(ended, TASKS);
}

}  // namespace
