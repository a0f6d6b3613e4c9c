#include "db/pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/statement.h"
#include "db/test_clock.h"
#include "db/test_driver.h"
#include "platform/fiber/fiber.h"

namespace {

using testing::ThrowsMessage;

class DBPool : public testing::Test {
 protected:
  void SetUp() override { script_ = &DBTest::use_flaky_driver(); }

  // A database of the test driver whose pool runs on the virtual clock.
  std::unique_ptr<DB::Database> open(std::string_view query) {
    auto db = DB::build_database("flaky://test?" + std::string(query));
    db->pool().set_clock(clock_);
    return db;
  }

  // Yields until `done()`; other tasks run meanwhile, virtual time stands still.
  template <typename Done>
  static void yield_until(Done&& done) {
    while (!done()) Fiber::yield();
  }

  DBTest::VirtualClock clock_;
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

TEST_F(DBPool, ReleaseOfAClosedConnectionOnlyForgetsIt) {
  auto db = open("initial_pool_size=2&max_idle_pool_size=2");
  DB::Pool& pool = db->pool();
  std::shared_ptr<DB::Connection> closed = pool.checkout();
  closed->close();
  pool.release(closed);
  EXPECT_EQ(pool.all_connections().size(), 1u);
  EXPECT_EQ(pool.available().size(), 1u);
  for (int run = 0; run < 2; ++run) {
    std::shared_ptr<DB::Connection> lent = pool.checkout();
    EXPECT_FALSE(lent->closed());
    EXPECT_NE(lent, closed);
  }
}

TEST_F(DBPool, FullPoolSleepsRetryDelayThenWaitsCheckoutTimeout) {
  auto db = open("max_pool_size=1");  // 1.0 s before the attempt, then 5.0 s of waiting
  auto held = db->query("SELECT 1");
  clock_.run([&] {
    EXPECT_THAT([&] { (void)db->query("SELECT 1"); }, ThrowsMessage<DB::PoolTimeout>(""));
    EXPECT_DOUBLE_EQ(clock_.now(), 6.0);
  });
  EXPECT_EQ(db->pool().waiting(), 0);
  held->close();
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(DBPool, WaitingRunGetsTheConnectionThatAnotherTaskReturns) {
  auto db = open("max_pool_size=1&checkout_timeout=5&retry_delay=1");
  auto held = db->query("SELECT 1");
  std::shared_ptr<DB::Connection> connection = db->pool().all_connections().front();
  clock_.run([&] {
    Fiber::spawn([&] {
      clock_.sleep(2.5);
      held->close();  // hands the connection to the waiting run, which goes on first
    });
    std::shared_ptr<DB::ResultSet> rows = db->query("SELECT 1");
    EXPECT_DOUBLE_EQ(clock_.now(), 2.5);
    EXPECT_EQ(db->pool().all_connections(),
              std::vector<std::shared_ptr<DB::Connection>>{connection});
    ASSERT_TRUE(rows->move_next());
    EXPECT_EQ(rows->read<int64_t>(), 42);
    rows->close();
  });
  EXPECT_EQ(db->pool().waiting(), 0);
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(DBPool, ManyTasksShareOneConnectionInTurn) {
  auto db = open("max_pool_size=1&checkout_timeout=1&retry_delay=0.01");
  int finished = 0;
  clock_.run([&] {
    for (int task = 0; task < 5; ++task) {
      Fiber::spawn([&] {
        auto rows = db->query("SELECT 1");
        clock_.sleep(0.1);  // holds the connection across a task switch
        rows->close();
        ++finished;
      });
    }
  });
  EXPECT_EQ(finished, 5);
  EXPECT_EQ(script_->opened, 1);
  EXPECT_EQ(db->pool().available().size(), 1u);
  EXPECT_EQ(db->pool().waiting(), 0);
}

TEST_F(DBPool, RoomLeftByAClosedConnectionGoesToAWaiter) {
  struct Row {
    std::string_view name;
    std::string_view query;
    std::function<void(DB::Database&, DB::ResultSet&)> give_up;
  };
  const Row rows[] = {
      {"released above the idle limit", "max_idle_pool_size=0",
       [](DB::Database&, DB::ResultSet& held) { held.close(); }},
      {"closed by its holder", "",
       [](DB::Database&, DB::ResultSet& held) { held.statement().connection().close(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto db = open("max_pool_size=1&retry_delay=0&" + std::string(row.query));
    auto held = db->query("SELECT 1");
    clock_.run([&] {
      Fiber::spawn([&] {
        clock_.sleep(1);
        row.give_up(*db, *held);
      });
      double start = clock_.now();
      auto rows = db->query("SELECT 1");  // would time out after 5 s
      EXPECT_DOUBLE_EQ(clock_.now() - start, 1.0);
      EXPECT_FALSE(rows->statement().connection().closed());
      rows->close();
    });
    held->close();
    EXPECT_EQ(db->pool().waiting(), 0);
  }
}

TEST_F(DBPool, ClosingTheDatabaseFailsItsWaitersAtOnce) {
  auto db = open("max_pool_size=1&retry_delay=0");
  auto held = db->query("SELECT 1");
  clock_.run([&] {
    Fiber::spawn([&] {
      clock_.sleep(1);
      db->close();
    });
    EXPECT_THAT([&] { (void)db->query("SELECT 1"); },
                ThrowsMessage<DB::Error>("Database is closed"));
    EXPECT_DOUBLE_EQ(clock_.now(), 1.0);
    EXPECT_EQ(db->pool().waiting(), 0);
  });
  held->close();
  // The pool has no closed state: the next run opens a connection.
  EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42}));
}

TEST_F(DBPool, WaitThatCannotStartItsTimerCountsNowhere) {
  auto db = open("max_pool_size=1&retry_delay=0");
  DB::Pool& pool = db->pool();
  std::shared_ptr<DB::Connection> held = pool.checkout();
  clock_.fail_starts(1);
  clock_.run([&] {
    EXPECT_THAT([&] { (void)pool.checkout(); },
                ThrowsMessage<Exception>("Cannot allocate a task stack"));
    EXPECT_EQ(pool.waiting(), 0);
    pool.release(held);  // with a waiter counted, this would wait for ever
    EXPECT_EQ(pool.available().size(), 1u);
  });
}

TEST_F(DBPool, ShortWaitsLeaveNoSleepingTimersBehind) {
  auto db = open("max_pool_size=1&checkout_timeout=60");
  DB::Pool& pool = db->pool();
  clock_.run([&] {
    std::shared_ptr<DB::Connection> held = pool.checkout();
    for (int wait = 0; wait < 1000; ++wait) {
      Fiber::spawn([&] { held = pool.checkout(); });
      clock_.sleep(0.001);  // the waiter waits, and a timer sleeps for it
      std::shared_ptr<DB::Connection> handed = held;
      pool.release(handed);  // the waiter takes it at once
      ASSERT_EQ(pool.waiting(), 0);
      ASSERT_LE(clock_.sleeping(), 1u);
    }
    EXPECT_EQ(clock_.started(), 1);  // one timer task served every wait
    pool.release(held);
  });
  EXPECT_DOUBLE_EQ(clock_.now(), 60.0);  // it slept out the first wait only, then ended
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
  clock_.run([&] {
    Fiber::spawn([&] {
      yield_until([&] { return pool.waiting() == 1; });
      pool.release(held);
    });
    const std::vector<std::weak_ptr<DB::Connection>> candidates = {held};
    DB::Pool::Checkout checkout = pool.checkout_some(candidates);
    EXPECT_EQ(checkout.connection, held);
    EXPECT_TRUE(checkout.candidate);
  });
}

TEST_F(DBPool, TwoWaitersOnOneTextEachSeeTheCandidatesOfTheirTime) {
  // Both wait on a full pool for the text that the first connection holds; the
  // first to be served adds the second connection to the text's list, which
  // moves it, and the second waiter must read the list afresh.
  auto db = open("initial_pool_size=2&max_pool_size=2&max_idle_pool_size=2&retry_delay=0");
  auto on_first = db->query("SELECT 1");
  auto on_second = db->query("SELECT 2");
  std::shared_ptr<DB::PoolPreparedStatement> text = *db->statement_cache().begin();
  ASSERT_EQ(text->prepared_on().size(), 1u);
  std::vector<std::shared_ptr<DB::ResultSet>> served;
  clock_.run([&] {
    for (int task = 0; task < 2; ++task) {
      Fiber::spawn([&] { served.push_back(db->query("SELECT 1")); });
    }
    yield_until([&] { return db->pool().waiting() == 2; });
    on_second->close();  // the first waiter prepares the text on it
    on_first->close();   // the second gets the connection it was prepared on first
  });
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(text->prepared_on().size(), 2u);  // no reference added twice
  for (const auto& rows : served) rows->close();
}

TEST_F(DBPool, RefusedAtEveryAttemptGivesUpAfterOneSleep) {
  auto db = open("");
  script_->refused_runs = 100;
  clock_.run([&] {
    EXPECT_THAT([&] { (void)db->scalar("SELECT 1"); },
                ThrowsMessage<DB::PoolRetryAttemptsExceeded>(""));
  });
  EXPECT_EQ(script_->runs, 3);          // one idle connection + growth, then one retry
  EXPECT_DOUBLE_EQ(clock_.now(), 1.0);  // one sleep of retry_delay
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(DBPool, LostConnectionIsForgottenClosedAndReplaced) {
  auto db = open("retry_delay=5");
  std::shared_ptr<DB::Connection> lost = db->pool().all_connections().front();
  script_->losses = 1;
  clock_.run([&] { EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42})); });
  EXPECT_DOUBLE_EQ(clock_.now(), 0.0);  // the second attempt belongs to the first round
  EXPECT_TRUE(lost->closed());
  EXPECT_EQ(script_->opened, 2);
  ASSERT_EQ(db->pool().all_connections().size(), 1u);
  EXPECT_NE(db->pool().all_connections().front(), lost);
}

TEST_F(DBPool, LostConnectionIsClosedBeforeAWaiterCouldGetIt) {
  auto db = open("max_pool_size=1&retry_delay=0");
  std::shared_ptr<DB::Connection> lost = db->pool().all_connections().front();
  // The first run waits in the driver until the second waits for the connection.
  bool first_pause = true;
  script_->pause = [&] {
    if (std::exchange(first_pause, false)) yield_until([&] { return db->pool().waiting() == 1; });
  };
  script_->losses = 1;
  std::shared_ptr<DB::Connection> waiter_got;
  clock_.run([&] {
    Fiber::spawn([&] {
      auto rows = db->query("SELECT 1");  // waits: the first run holds the connection
      waiter_got = rows->statement().connection().shared_from_this();
      EXPECT_FALSE(waiter_got->closed());
      EXPECT_TRUE(rows->move_next());
      rows->close();
    });
    EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42}));
  });
  EXPECT_NE(waiter_got, lost);
  EXPECT_TRUE(lost->closed());
  EXPECT_EQ(script_->closed, 1);
  EXPECT_EQ(db->pool().waiting(), 0);
}

TEST_F(DBPool, RefusedNewConnectionIsTriedAgainAfterTheDelay) {
  auto db = open("initial_pool_size=0&retry_delay=0.25");
  script_->refusals = 1;
  clock_.run([&] { EXPECT_EQ(db->scalar("SELECT 1"), DB::ColumnValue(int64_t{42})); });
  EXPECT_DOUBLE_EQ(clock_.now(), 0.25);
  EXPECT_EQ(script_->connection_attempts, 2);
  EXPECT_EQ(db->pool().all_connections().size(), 1u);
}

TEST_F(DBPool, NoAttemptAtAllWhenNothingIsIdleAndNoRetriesAreAllowed) {
  auto db = open("max_pool_size=1&retry_attempts=0&retry_delay=5");
  auto held = db->query("SELECT 1");
  int runs = script_->runs;
  clock_.run([&] { EXPECT_THROW((void)db->scalar("SELECT 1"), DB::PoolRetryAttemptsExceeded); });
  EXPECT_DOUBLE_EQ(clock_.now(), 0.0);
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

// Several tasks make random runs on a small pool through a driver whose
// connects, runs and steps suspend at random and whose runs lose their connection
// at random; now and then a holder closes its connection or the database is
// closed. After every step the pool's lists must be consistent, and no
// connection may be lent to a run while another holds it or after it closed.
TEST_F(DBPool, RandomInterleavingsKeepThePoolConsistent) {
  constexpr int SEEDS = 120;
  constexpr int TASKS = 4;
  constexpr int STEPS = 40;
  for (unsigned seed = 1; seed <= SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const int max_pool = 1 + static_cast<int>(random() % 3);
    const int max_idle = static_cast<int>(random() % (max_pool + 1));
    const int initial = static_cast<int>(random() % (max_idle + 1));
    auto db = open("max_pool_size=" + std::to_string(max_pool) + "&max_idle_pool_size=" +
                   std::to_string(max_idle) + "&initial_pool_size=" + std::to_string(initial) +
                   "&checkout_timeout=0.5&retry_delay=0.1&retry_attempts=2");
    DB::Pool& pool = db->pool();
    std::set<const DB::Connection*> held;  // connections under an open result set

    auto check = [&] {
      const auto& all = pool.all_connections();
      const auto& idle = pool.available();
      std::set<const DB::Connection*> all_set;
      for (const auto& connection : all) {
        ASSERT_TRUE(all_set.insert(connection.get()).second) << "listed twice";
        ASSERT_FALSE(connection->closed()) << "a closed connection is still listed";
      }
      std::set<const DB::Connection*> idle_set;
      for (const auto& connection : idle) {
        ASSERT_TRUE(idle_set.insert(connection.get()).second) << "idle twice";
        ASSERT_TRUE(all_set.contains(connection.get())) << "idle but not the pool's";
        ASSERT_FALSE(held.contains(connection.get())) << "idle while held";
      }
      ASSERT_LE(static_cast<int>(all.size()), max_pool);
      ASSERT_LE(static_cast<int>(idle.size()), std::max(max_idle, initial));
      ASSERT_GE(pool.waiting(), 0);
      ASSERT_LE(pool.waiting(), TASKS);
    };
    script_->pause = [&] {
      check();
      if (chance(30)) Fiber::yield();
      if (chance(20)) clock_.sleep(0.01 * static_cast<double>(1 + random() % 20));
      check();
    };
    script_->lose_run = [&] { return chance(10); };
    script_->on_run = [&](const DB::Connection& connection) {
      EXPECT_FALSE(connection.closed()) << "a closed connection was lent";
      EXPECT_FALSE(held.contains(&connection)) << "a held connection was lent again";
    };

    const std::string texts[] = {"SELECT 1", "SELECT 2"};
    auto hold_rows = [&](bool close_connection) {
      auto rows = db->query(texts[random() % 2]);
      const DB::Connection* connection = &rows->statement().connection();
      EXPECT_TRUE(held.insert(connection).second) << "one connection under two result sets";
      check();
      if (chance(50)) clock_.sleep(0.05 * static_cast<double>(random() % 10));
      try {
        while (rows->move_next()) (void)rows->read();
      } catch (const DB::Error&) {
        // The database was closed under the result set.
      }
      held.erase(connection);
      if (close_connection) rows->statement().connection().close();
      rows->close();
    };
    int finished = 0;
    clock_.run([&] {
      for (int task = 0; task < TASKS; ++task) {
        Fiber::spawn([&] {
          for (int step = 0; step < STEPS; ++step) {
            try {
              int choice = static_cast<int>(random() % 100);
              if (choice < 40) {
                hold_rows(/*close_connection=*/false);
              } else if (choice < 50) {
                hold_rows(/*close_connection=*/true);
              } else if (choice < 75) {
                (void)db->exec(texts[random() % 2]);
              } else if (choice < 98) {
                (void)db->scalar(texts[random() % 2]);
              } else {
                db->close();
              }
            } catch (const DB::Error&) {
              // Time-outs, exhausted retries and the closed database are results too.
            }
            check();
          }
          ++finished;
        });
      }
    });
    EXPECT_EQ(finished, TASKS);
    EXPECT_EQ(pool.waiting(), 0);
    EXPECT_EQ(pool.available().size(),
              std::min<std::size_t>(pool.all_connections().size(), std::max(max_idle, initial)));
    script_->pause = nullptr;
    script_->lose_run = nullptr;
    script_->on_run = nullptr;
    if (HasFailure()) break;
  }
}

}  // namespace
