#include "db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/test_driver.h"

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
    DB::PoolOptions options;
    bool prepared_statements = true;
    std::string error;  // the ArgumentError message, when opening fails
  };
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
    EXPECT_EQ(static_cast<int32_t>(pool.all_connections().size()),
              std::max(row.options.initial_pool_size, 0));
  }
}

TEST_F(DBDatabase, SchemeMustBeRegisteredExactly) {
  struct Row {
    std::string_view uri;
    std::string_view scheme;
  };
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
  EXPECT_EQ(script_->opened, 2);
  EXPECT_EQ(script_->closed, 2);
}

TEST_F(DBDatabase, ConnectionSetupRunsOnEveryNewConnection) {
  auto db = DB::build_database("flaky://test?initial_pool_size=0&max_idle_pool_size=0");
  int set_up = 0;
  db->set_connection_setup([&](DB::Connection&) { ++set_up; });
  (void)db->scalar("SELECT 1");
  (void)db->scalar("SELECT 1");
  EXPECT_EQ(set_up, 3);  // the statement's first prepare, then each run
}

}  // namespace
