/*
 * Runs DB::Database against a scripted driver under the scheme "flaky", whose script counts
 * openings and closings, refuses connections on demand and can pause inside a run. The first tests
 * open databases from URIs and check options and errors; the next follow a connection set-up
 * through the pool's lists; the last close or destroy a database while statements, result sets or
 * other tasks still refer to it. A test adjusts the script before the call it should affect.
 */
#include "db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/statement.h"
#include "db/test_clock.h"
#include "db/test_driver.h"
#include "platform/fiber/fiber.h"

namespace {

using testing::ThrowsMessage;

class DBDatabase : public testing::Test {
 protected:
  void SetUp() override { script_ = &DBTest::use_flaky_driver(); }
  DBTest::FlakyScript* script_ = nullptr;
};

TEST_F(DBDatabase, UriOptionsAreReadInOrderWithTheirDefaults) {
  struct Row {
    std::string_view query;
    // Expected pool options; fields a row leaves out keep PoolOptions' defaults, so
    // `{.initial_pool_size = 2}` also checks the five others.
    DB::PoolOptions options;
    bool prepared_statements = true;
    std::string error;  // the ArgumentError message, when opening fails
  };
  // Rows with a message are checked for that alone. An option present without a value is
  // converted, not defaulted, hence "Invalid Int32: " for a bare `retry_attempts`. Blanks around a
  // number are accepted, and messages quote the decoded text: `%20-2` gives " -2". 2147483648 is
  // one above the largest Int32, and 1e400 is beyond a double's range, so it reads as infinity.
  const Row rows[] = {
      {"", {}, true, ""},
      {"prepared_statements=TRUE", {}, true, ""},
      {"prepared_statements=False", {}, false, ""},
      {"prepared_statements=yes",
       {},
       true,
       "invalid \"yes\" value for option \"prepared_statements\""},
      {"initial_pool_size=", {}, true, "Invalid Int32: "},
      {"initial_pool_size=%202%20", {.initial_pool_size = 2}, true, ""},
      {"initial_pool_size=+0&retry_attempts=0&max_idle_pool_size=0",
       {.initial_pool_size = 0, .max_idle_pool_size = 0, .retry_attempts = 0},
       true,
       ""},
      {"checkout_timeout=0&retry_delay=0", {.checkout_timeout = 0, .retry_delay = 0}, true, ""},
      {"initial_pool_size=3&max_pool_size=3",
       {.initial_pool_size = 3, .max_pool_size = 3},
       true,
       ""},
      {"initial_pool_size=3&max_pool_size=0", {.initial_pool_size = 3}, true, ""},
      // Values that convert but cannot work, refused in the order of the options.
      {"retry_attempts=-1", {}, true, "invalid \"-1\" value for option \"retry_attempts\""},
      {"initial_pool_size=-1", {}, true, "invalid \"-1\" value for option \"initial_pool_size\""},
      {"max_pool_size=%20-2", {}, true, "invalid \" -2\" value for option \"max_pool_size\""},
      {"max_idle_pool_size=-1", {}, true, "invalid \"-1\" value for option \"max_idle_pool_size\""},
      {"initial_pool_size=3&max_pool_size=2",
       {},
       true,
       "invalid \"3\" value for option \"initial_pool_size\""},
      {"checkout_timeout=nan", {}, true, "invalid \"nan\" value for option \"checkout_timeout\""},
      {"checkout_timeout=-0.5", {}, true, "invalid \"-0.5\" value for option \"checkout_timeout\""},
      {"retry_delay=inf", {}, true, "invalid \"inf\" value for option \"retry_delay\""},
      {"retry_delay=1e400", {}, true, "invalid \"1e400\" value for option \"retry_delay\""},
      {"retry_delay=-1&max_pool_size=x", {}, true, "Invalid Int32: x"},  // conversions first
      {"retry_delay=1e-1", {.retry_delay = 0.1}, true, ""},
      {"checkout_timeout=+2.5+", {.checkout_timeout = 2.5}, true, ""},  // "+" decodes to a blank
      {"max_pool_size=3&max_pool_size=7", {.max_pool_size = 3}, true, ""},
      {"max_idle_pool_size=4&unknown=x&retry_attempts", {}, true, "Invalid Int32: "},
      {"initial_pool_size=x&max_pool_size=y", {}, true, "Invalid Int32: x"},
      {"prepared_statements=maybe&initial_pool_size=x",
       {},
       true,
       "invalid \"maybe\" value for option \"prepared_statements\""},
      {"max_pool_size=2147483648", {}, true, "Invalid Int32: 2147483648"},
      {"retry_attempts=0x10", {}, true, "Invalid Int32: 0x10"},
      {"max_pool_size=1_0", {}, true, "Invalid Int32: 1_0"},
      {"checkout_timeout=soon", {}, true, "Invalid Float64: soon"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    std::string uri = "flaky://test?" + std::string(row.query);
    if (!row.error.empty()) {
      EXPECT_THAT([&] { (void)DB::build_database(uri); }, ThrowsMessage<ArgumentError>(row.error));
      continue;
    }
    auto db = DB::build_database(uri);
    EXPECT_EQ(db->prepared_statements(), row.prepared_statements);
    const DB::Pool& pool = db->pool();
    EXPECT_EQ(pool.initial_pool_size(), row.options.initial_pool_size);
    EXPECT_EQ(pool.max_pool_size(), row.options.max_pool_size);
    EXPECT_EQ(pool.max_idle_pool_size(), row.options.max_idle_pool_size);
    EXPECT_EQ(pool.checkout_timeout(), row.options.checkout_timeout);
    EXPECT_EQ(pool.retry_attempts(), row.options.retry_attempts);
    EXPECT_EQ(pool.retry_delay(), row.options.retry_delay);
    // Shows that the constructor opens the initial connections and no others: 1 for the empty
    // query, 3 for `initial_pool_size=3`.
    EXPECT_EQ(static_cast<int32_t>(pool.all_connections().size()),
              std::max(row.options.initial_pool_size, 0));
  }
}

TEST_F(DBDatabase, SchemeMustBeRegisteredExactly) {
  struct Row {
    std::string_view uri;
    std::string_view scheme;
  };
  // Upper case is not folded, and a path without a scheme is looked up as the empty name.
  const Row rows[] = {{"FLAKY://test", "FLAKY"}, {"/just/a/path.db", ""}, {"nosuch:x", "nosuch"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_THAT([&] { (void)DB::build_database(row.uri); },
                ThrowsMessage<ArgumentError>("no driver was registered for the schema \"" +
                                             std::string(row.scheme) +
                                             "\", did you maybe forget to require the database "
                                             "driver?"));
  }
  EXPECT_EQ(script_->connection_attempts, 0);
}

TEST_F(DBDatabase, BadPortIsTheUriParsersError) {
  EXPECT_THAT([] { (void)DB::build_database("flaky://h:12ab/x"); },
              ThrowsMessage<URI::Error>("Invalid URI: bad port at character 12"));
}

TEST_F(DBDatabase, FailedOpeningClosesTheConnectionsAlreadyOpened) {
  script_->refusals = 1;
  script_->refusals_after = 2;
  EXPECT_THAT([] { (void)DB::build_database("flaky://test?initial_pool_size=3"); },
              ThrowsMessage<DB::ConnectionRefused>(""));
  // The third opening fails inside Database's constructor, so ~Database() never runs; the two open
  // connections have to be closed during construction.
  EXPECT_EQ(script_->opened, 2);
  EXPECT_EQ(script_->closed, 2);
}

TEST_F(DBDatabase, ConnectionSetupRunsOnEveryConnectionBeforeItIsLent) {
  // More initial connections than may stay idle: the set-up keeps them all.
  auto db = DB::build_database("flaky://test?initial_pool_size=2&max_idle_pool_size=1");
  std::vector<const DB::Connection*> set_up;
  db->set_connection_setup([&](DB::Connection& connection) { set_up.push_back(&connection); });
  // Holding these keeps their addresses from being reused, so the pointer comparisons below are
  // conclusive.
  std::vector<std::shared_ptr<DB::Connection>> initial = db->pool().all_connections();
  ASSERT_EQ(initial.size(), 2u);
  EXPECT_EQ(db->pool().available(), initial);
  EXPECT_EQ(set_up, (std::vector<const DB::Connection*>{initial[0].get(), initial[1].get()}));
  std::shared_ptr<DB::Connection> first = db->pool().checkout();
  std::shared_ptr<DB::Connection> second = db->pool().checkout();
  // The first two checkouts use up the idle connections; max_pool_size is 0, no limit, so this one
  // opens a third.
  std::shared_ptr<DB::Connection> opened = db->pool().checkout();
  ASSERT_EQ(set_up.size(), 3u);
  EXPECT_EQ(set_up.back(), opened.get());
}

TEST_F(DBDatabase, SetupThatRunsAStatementKeepsItsConnectionOutOfTheIdleList) {
  auto db = DB::build_database("flaky://test?initial_pool_size=0&max_idle_pool_size=2");
  db->set_connection_setup([](DB::Connection& connection) {
    // Gives the connection back at its end, as every exec does.
    (void)connection.prepared().build("PRAGMA x")->exec({});
  });
  DB::Pool& pool = db->pool();
  std::shared_ptr<DB::Connection> first = pool.checkout();
  // The exec released the connection during its set-up, and Database::release() ignored that.
  // Otherwise the connection would be idle while lent, and the next checkout could return it
  // again.
  EXPECT_TRUE(pool.available().empty());
  std::shared_ptr<DB::Connection> second = pool.checkout();
  EXPECT_NE(first, second);  // lent once only
  EXPECT_EQ(pool.all_connections().size(), 2u);
  pool.release(first);
  pool.release(second);
  EXPECT_EQ(pool.available().size(), 2u);
}

TEST_F(DBDatabase, FailingSetupOfAnInitialConnectionClosesIt) {
  auto db = DB::build_database("flaky://test");
  std::shared_ptr<DB::Connection> initial = db->pool().all_connections().front();
  EXPECT_THAT(
      [&] { db->set_connection_setup([](DB::Connection&) { throw DB::Error("set-up failed"); }); },
      ThrowsMessage<DB::Error>("set-up failed"));
  EXPECT_TRUE(initial->closed());
  EXPECT_TRUE(db->pool().all_connections().empty());
}

TEST_F(DBDatabase, StatementsOutlivingTheirDatabaseRaiseTheClosedError) {
  auto refused = ThrowsMessage<DB::Error>("Database is closed");
  auto db = DB::build_database("flaky://test");
  std::shared_ptr<DB::PoolStatement> closed = db->build("SELECT 1");
  db->close();
  EXPECT_THAT([&] { (void)closed->scalar(); }, refused);

  auto unprepared = DB::build_database("flaky://test?prepared_statements=false");
  // close() emptied the cache but did not end the database: this builds and prepares a new
  // statement, which only the destructor below cuts off.
  std::shared_ptr<DB::PoolStatement> kept = db->build("SELECT 1");
  // Not in the cache, so close() would not reach it; it learns of the destruction through the
  // pointer shared by self(), which is then null.
  std::shared_ptr<DB::PoolStatement> one_run = unprepared->build("SELECT 1");
  db.reset();
  unprepared.reset();
  EXPECT_THAT([&] { (void)kept->query(); }, refused);
  EXPECT_THAT([&] { (void)one_run->exec({}); }, refused);
}

TEST_F(DBDatabase, DestroyingTheDatabaseWaitsForTheRunsOfOtherTasks) {
  // Declared before `db`, so that it outlives the pool that uses it.
  DBTest::VirtualClock clock;
  auto db = DB::build_database("flaky://test?max_pool_size=1&retry_delay=0");
  db->pool().set_clock(clock);
  // Takes the only connection, which makes the next query wait in the pool.
  auto held = db->query("SELECT 1");
  bool waiter_failed = false;
  clock.run([&] {
    Fiber::spawn([&] {
      EXPECT_THAT([&] { (void)db->query("SELECT 1"); },
                  ThrowsMessage<DB::Error>("Database is closed"));
      waiter_failed = true;
    });
    while (db->pool().waiting() == 0) Fiber::yield();
    db.reset();  // wakes the waiter, and returns once its run has left the database
    EXPECT_FALSE(waiter_failed);  // it goes on when this task next waits
    Fiber::yield();
    EXPECT_TRUE(waiter_failed);
  });
  // An open result set is no run in progress: the destructor did not wait for it, only closed its
  // connection.
  EXPECT_THAT([&] { (void)held->move_next(); }, ThrowsMessage<DB::Error>("Result set is closed"));
  held->close();
}

TEST_F(DBDatabase, DatabaseClosedWhileARunWaitsInTheDriver) {
  auto db = DB::build_database("flaky://test");
  bool closed_meanwhile = false;
  script_->pause = [&] {
    if (closed_meanwhile) return;
    // Set before the yield, so that a further pause returns at once instead of closing again.
    closed_meanwhile = true;
    Fiber::spawn([&] { db->close(); });
    Fiber::yield();  // the driver waits; the close frees nothing that this run uses
  };
  auto rows = db->query("SELECT 1");
  EXPECT_TRUE(closed_meanwhile);
  // The query still returned its result set, although its connection was closed and left the pool
  // during the run.
  EXPECT_TRUE(rows->statement().connection().closed());
  EXPECT_THAT([&] { (void)rows->move_next(); }, ThrowsMessage<DB::Error>("Result set is closed"));
  // Must not put the closed connection back: Connection::release() returns early for it, so the
  // pool stays empty.
  rows->close();
  EXPECT_TRUE(db->pool().all_connections().empty());
}

}  // namespace
