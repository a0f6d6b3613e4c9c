/*
 * Drives the connection pool through a database on a scripted driver and checks the pool's lists,
 * the script's counters and the time taken. Pool options travel in the URL query that open()
 * builds; failures are scripted by setting counters once the database is open. Tests that need a
 * blocked run keep the only connection in use and spawn a fiber that yields until waiting() is
 * above 0 before giving it back. That fiber captures locals by reference, so the test loops on a
 * flag until the fiber has finished with them.
 */
#include "db/pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "db/database.h"
#include "db/test_driver.h"
#include "platform/fiber/fiber.h"
#include "platform/time/time.h"

namespace {

using testing::ThrowsMessage;

class DBPool : public testing::Test {
 protected:
  void SetUp() override { script_ = &DBTest::use_flaky_driver(); }

  static std::unique_ptr<DB::Database> open(std::string_view query) {
    return DB::build_database("flaky://test?" + std::string(query));
  }

  // Seconds that `body` took.
  template <typename Body>
  static double timed(Body&& body) {
    Time::Span start = Time::monotonic();
    body();
    return (Time::monotonic() - start).seconds();
  }

  // Set by SetUp() and not owned here. refused_runs, losses and refusals make that many coming
  // operations fail; opened, closed, runs and connection_attempts count what took place.
  DBTest::FlakyScript* script_ = nullptr;
};

TEST_F(DBPool, InitialPoolSizeZeroOpensTheFirstConnectionOnTheFirstRun) {
  auto db = open("initial_pool_size=0");
  EXPECT_EQ(script_->opened, 0);
  EXPECT_TRUE(db->pool().all_connections().empty());
  EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42}));
  EXPECT_EQ(script_->opened, 1);
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(DBPool, IdleLimitZeroClosesEveryReleasedConnection) {
  auto db = open("max_idle_pool_size=0");
  (void)db->scalar("SELECT 1");
  (void)db->scalar("SELECT 1");
  // The initial one served the statement's first prepare, then each run opened its own.
  EXPECT_EQ(script_->opened, 3);
  // Both runs share the cached statement, so its prepare is paid once: 1 prepare + 2 runs = 3
  // connections, each closed on release.
  EXPECT_EQ(script_->closed, 3);
  EXPECT_TRUE(db->pool().all_connections().empty());
  EXPECT_TRUE(db->pool().available().empty());
}

TEST_F(DBPool, ReleaseAboveTheIdleLimitClosesAndForgets) {
  auto db = open("max_idle_pool_size=1");
  DB::Pool& pool = db->pool();
  std::shared_ptr<DB::Connection> first = pool.checkout();
  std::shared_ptr<DB::Connection> second = pool.checkout();
  EXPECT_EQ(pool.all_connections().size(), 2u);
  // The order matters: the first release fills the single idle place, the second finds it taken
  // and is closed.
  pool.release(first);
  pool.release(second);
  EXPECT_EQ(pool.available(), std::vector<std::shared_ptr<DB::Connection>>{first});
  EXPECT_EQ(pool.all_connections(), std::vector<std::shared_ptr<DB::Connection>>{first});
  EXPECT_FALSE(first->closed());
  EXPECT_TRUE(second->closed());
}

TEST_F(DBPool, FullPoolSleepsRetryDelayThenWaitsCheckoutTimeout) {
  auto db = open("max_pool_size=1&checkout_timeout=0.3&retry_delay=0.2");
  // The timed run below uses the same text, so it finds the statement already prepared and goes
  // through one retry loop, not two.
  auto held = db->query("SELECT 1");
  double seconds = timed([&] {
    EXPECT_THAT([&] { (void)db->query("SELECT 1"); }, ThrowsMessage<DB::PoolTimeout>(""));
  });
  // With nothing idle and no room to grow, the run sleeps 0.2 s and then waits 0.3 s for a
  // connection, 0.5 s together; a second such round would reach 1.0.
  EXPECT_GE(seconds, 0.5);
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(db->pool().waiting(), 0);
  held->close();
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(DBPool, WaitingRunGetsTheConnectionThatAnotherTaskReturns) {
  auto db = open("max_pool_size=1&checkout_timeout=1&retry_delay=0.05");
  auto held = db->query("SELECT 1");
  std::shared_ptr<DB::Connection> connection = db->pool().all_connections().front();
  bool returned = false;
  // Closing before the run waits would just make the connection idle, and no handover would be
  // tested.
  Fiber::spawn([&] {
    while (db->pool().waiting() == 0) Fiber::yield();
    held->close();  // goes on only after the waiting run took the connection
    returned = true;
  });
  std::shared_ptr<DB::ResultSet> rows;
  double seconds = timed([&] { rows = db->query("SELECT 1"); });
  EXPECT_LT(seconds, 0.5);
  EXPECT_TRUE(db->pool().available().empty());
  EXPECT_EQ(db->pool().all_connections(), std::vector<std::shared_ptr<DB::Connection>>{connection});
  ASSERT_TRUE(rows->move_next());
  EXPECT_EQ(rows->read<int64_t>(), 42);
  rows->close();
  EXPECT_EQ(db->pool().waiting(), 0);
  while (!returned) Fiber::yield();
}

TEST_F(DBPool, ManyTasksShareOneConnectionInTurn) {
  auto db = open("max_pool_size=1&checkout_timeout=1&retry_delay=0.01");
  int finished = 0;
  for (int task = 0; task < 5; ++task) {
    Fiber::spawn([&] {
      auto rows = db->query("SELECT 1");
      Fiber::yield();  // holds the connection across a task switch
      rows->close();
      ++finished;
    });
  }
  while (finished < 5) Fiber::yield();
  EXPECT_EQ(script_->opened, 1);
  EXPECT_EQ(db->pool().available().size(), 1u);
  EXPECT_EQ(db->pool().waiting(), 0);
}

TEST_F(DBPool, CheckoutSomePrefersTheFirstIdleLiveCandidate) {
  auto db = open("initial_pool_size=3&max_idle_pool_size=3");
  DB::Pool& pool = db->pool();
  std::vector<std::shared_ptr<DB::Connection>> connections = pool.all_connections();
  // The temporary owner dies at the end of this statement, which leaves `gone` expired from the
  // start.
  std::weak_ptr<DB::Connection> gone = std::make_shared<DBTest::FlakyConnection>(*db);
  std::shared_ptr<DB::Connection> busy = pool.checkout();  // the longest idle, connections[0]
  const std::vector<std::weak_ptr<DB::Connection>> candidates = {gone, busy, connections[2]};

  // A plain checkout would take connections[1] now, so getting connections[2] shows that the
  // candidates were preferred.
  DB::Pool::Checkout checkout = pool.checkout_some(candidates);
  EXPECT_EQ(checkout.connection, connections[2]);
  EXPECT_TRUE(checkout.candidate);

  DB::Pool::Checkout other = pool.checkout_some(candidates);  // no candidate is idle
  EXPECT_EQ(other.connection, connections[1]);
  EXPECT_FALSE(other.candidate);
}

TEST_F(DBPool, CheckoutSomeThatWaitedIsFlaggedWhenItGetsACandidate) {
  auto db = open("max_pool_size=1&checkout_timeout=1");
  DB::Pool& pool = db->pool();
  std::shared_ptr<DB::Connection> held = pool.checkout();
  bool released = false;
  Fiber::spawn([&] {
    while (pool.waiting() == 0) Fiber::yield();
    pool.release(held);
    released = true;
  });
  const std::vector<std::weak_ptr<DB::Connection>> candidates = {held};
  DB::Pool::Checkout checkout = pool.checkout_some(candidates);
  EXPECT_EQ(checkout.connection, held);
  // A false flag here would make build_statement() list the same connection twice.
  EXPECT_TRUE(checkout.candidate);
  while (!released) Fiber::yield();
}

TEST_F(DBPool, RefusedAtEveryAttemptGivesUpAfterOneSleep) {
  auto db = open("retry_delay=0.2");
  script_->refused_runs = 100;
  double seconds = timed([&] {
    EXPECT_THAT([&] { (void)db->scalar("SELECT 1"); },
                ThrowsMessage<DB::PoolRetryAttemptsExceeded>(""));
  });
  EXPECT_EQ(script_->runs, 3);  // one idle connection + growth, then one retry
  EXPECT_GE(seconds, 0.2);
  EXPECT_LT(seconds, 0.4);  // a second sleep would make it 0.4
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(DBPool, LostConnectionIsForgottenClosedAndReplaced) {
  auto db = open("retry_delay=5");
  // Holding the pointer keeps the old object alive, so its address cannot be reused and the
  // inequality below proves a new connection.
  std::shared_ptr<DB::Connection> lost = db->pool().all_connections().front();
  script_->losses = 1;
  double seconds = timed([&] { EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42})); });
  EXPECT_LT(seconds, 1.0);  // the second attempt belongs to the first round: no sleep
  EXPECT_TRUE(lost->closed());
  EXPECT_EQ(script_->opened, 2);
  ASSERT_EQ(db->pool().all_connections().size(), 1u);
  EXPECT_NE(db->pool().all_connections().front(), lost);
}

TEST_F(DBPool, RefusedNewConnectionIsTriedAgainAfterTheDelay) {
  auto db = open("initial_pool_size=0&retry_delay=0.05");
  script_->refusals = 1;
  // The refusal hits the first prepare, inside the statement's constructor; its retry opens the
  // connection, and the run then finds it idle. That makes 2 attempts.
  EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42}));
  EXPECT_EQ(script_->connection_attempts, 2);
  EXPECT_EQ(db->pool().all_connections().size(), 1u);
}

TEST_F(DBPool, NoAttemptAtAllWhenNothingIsIdleAndNoRetriesAreAllowed) {
  auto db = open("max_pool_size=1&retry_attempts=0&retry_delay=5");
  auto held = db->query("SELECT 1");
  int runs = script_->runs;
  double seconds =
      timed([&] { EXPECT_THROW((void)db->scalar("SELECT 1"), DB::PoolRetryAttemptsExceeded); });
  // The first round has no idle connection and no room to grow, hence 0 attempts, and with 0
  // retries the 5 s delay is never slept.
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(script_->runs, runs);
  held->close();
}

TEST_F(DBPool, OtherFailuresPassThroughTheRetryLoopAtOnce) {
  auto db = open("");
  int attempts = 0;
  EXPECT_THAT(
      [&] {
        db->pool().run_with_retries([&]() -> int {
          ++attempts;
          throw DB::Error("no rows");
        });
      },
      ThrowsMessage<DB::Error>("no rows"));
  // A plain DB::Error is not a reason to retry, so the body runs once although retries are
  // allowed.
  EXPECT_EQ(attempts, 1);
}

}  // namespace
