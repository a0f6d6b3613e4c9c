/*
 * Runs the database's query helpers on an SQLite table of artists, in which 1 is Ana, 2 is Bo and
 * 3 has a NULL name. The first tests check results and messages, and then that the connection is
 * idle again, also when the helper failed. The later ones check reuse at two levels: the
 * database's cache has one pool statement per SQL text, and a connection's cache has the driver
 * statement it runs for that text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.h"
#include "db/statement.h"
#include "db/test_support.h"
#include "sqlite3/exception.h"

namespace {

using testing::ThrowsMessage;

class DBQueryMethods : public DBTest::ArtistsTest {
 protected:
  // A helper that left its result set open would show 1 connection in total but 0 available.
  static void expect_idle(DB::Database& db) {
    EXPECT_EQ(db.pool().all_connections().size(), 1u);
    EXPECT_EQ(db.pool().available().size(), 1u);
  }
};

TEST_F(DBQueryMethods, QueryOneReturnsTheOnlyRowsFirstColumn) {
  auto db = open();
  EXPECT_EQ(db->query_one<std::string>("SELECT name FROM artists WHERE artistid = 2;"), "Bo");
  expect_idle(*db);
}

TEST_F(DBQueryMethods, QueryOneFailuresCloseTheResultSet) {
  auto db = open();
  struct Row {
    std::string sql;
    std::string message;
  };
  const Row rows[] = {
      {"SELECT name FROM artists WHERE artistid = 231;", "no rows"},
      {"SELECT name FROM artists WHERE artistid < 3;", "more than one row"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    EXPECT_THAT([&] { (void)db->query_one<std::string>(row.sql); },
                ThrowsMessage<DB::Error>(row.message));
    expect_idle(*db);
  }
  // The typed read throws with the result set still open, so query_one has to close it for the
  // pool to get the connection back.
  EXPECT_THAT(
      [&] { (void)db->query_one<std::string>("SELECT name FROM artists WHERE artistid = 3;"); },
      ThrowsMessage<Exception>("SQLite3::ResultSet#read returned a Nil. A String was expected."));
  expect_idle(*db);
}

TEST_F(DBQueryMethods, QueryAllReadsEveryRowInOrder) {
  auto db = open();
  EXPECT_EQ(db->query_all<std::string>(
                "SELECT name FROM artists WHERE name IS NOT NULL ORDER BY name DESC;"),
            (std::vector<std::string>{"Bo", "Ana"}));
  EXPECT_TRUE(db->query_all<std::string>("SELECT name FROM artists WHERE artistid > 9;").empty());
  // Rows 1 and 2 read well before the NULL in row 3; the failure discards them instead of
  // returning a partial vector.
  EXPECT_THAT(
      [&] { (void)db->query_all<std::string>("SELECT name FROM artists ORDER BY artistid;"); },
      ThrowsMessage<Exception>("SQLite3::ResultSet#read returned a Nil. A String was expected."));
  expect_idle(*db);
}

TEST_F(DBQueryMethods, ScalarWithoutRowsRaisesNoResults) {
  auto db = open();
  EXPECT_EQ(db->scalar("SELECT MIN(artistid) FROM artists;"), DB::ColumnValue(int64_t{1}));
  EXPECT_THAT([&] { (void)db->scalar("SELECT artistid FROM artists WHERE artistid > 9;"); },
              ThrowsMessage<Exception>("no results"));
  expect_idle(*db);
}

TEST_F(DBQueryMethods, ExecFailureLeavesTheConnectionIdle) {
  auto db = open();
  EXPECT_THROW(db->exec("insert into artists values (?, ?)", {1, "Again"}), SQLite3::Exception);
  expect_idle(*db);
  // The same text again, so this run reuses the driver statement whose last run failed.
  EXPECT_EQ(db->exec("insert into artists values (?, ?)", {277, "Tobin Varellow"}).last_row_id,
            277);
}

TEST_F(DBQueryMethods, SameTextRunsOnOneStatementOfEachLevel) {
  auto db = open();
  const std::string sql = "SELECT name FROM artists WHERE artistid = ?;";
  for (int64_t id : {1, 2}) {
    auto rows = db->query(sql, DB::ParameterValue(id));
    ASSERT_TRUE(rows->move_next());
    rows->close();
  }
  ASSERT_EQ(db->statement_cache().size(), 1u);
  std::shared_ptr<DB::PoolPreparedStatement> statement = *db->statement_cache().begin();
  std::shared_ptr<DB::Connection> connection = db->pool().available().front();
  // Only the constructor's prepare added an entry; both runs found that connection idle and
  // flagged as a candidate.
  ASSERT_EQ(statement->prepared_on().size(), 1u);
  EXPECT_EQ(statement->prepared_on().front().lock(), connection);
  EXPECT_EQ(connection->statement_cache().size(), 1u);
  EXPECT_TRUE(connection->statement_cache().contains(sql));
}

TEST_F(DBQueryMethods, EachConnectionRunsTheStatementInItsOwnCache) {
  auto db = open("max_idle_pool_size=2");
  const std::string sql = "SELECT name FROM artists WHERE artistid = ?;";
  // The run on a connection must get that connection's statement, also when
  // the text was last run on another one.
  auto run_on_own_statement = [&](int64_t id) {
    auto rows = db->query(sql, DB::ParameterValue(id));
    const DB::Connection& connection = rows->statement().connection();
    // One text has run on the connection, so the first cache entry is its statement; comparing
    // addresses proves that this very object ran.
    EXPECT_EQ(connection.statement_cache().begin()->get(), &rows->statement());
    return rows;
  };
  auto first = run_on_own_statement(1);
  auto second = run_on_own_statement(2);  // the first holds its connection: a new one opens
  ASSERT_NE(&first->statement().connection(), &second->statement().connection());
  ASSERT_TRUE(first->move_next());
  EXPECT_EQ(first->read<std::string>(), "Ana");
  ASSERT_TRUE(second->move_next());
  EXPECT_EQ(second->read<std::string>(), "Bo");
  const DB::Connection* first_connection = &first->statement().connection();
  first->close();
  second->close();

  // The last build was on the second connection, so build_statement() must not return its
  // remembered statement here: the owners differ, and it asks the first connection's cache.
  auto again = run_on_own_statement(1);  // the longest idle: the first connection
  EXPECT_EQ(&again->statement().connection(), first_connection);
  ASSERT_TRUE(again->move_next());
  EXPECT_EQ(again->read<std::string>(), "Ana");
  again->close();
}

TEST_F(DBQueryMethods, ClosedConnectionIsDroppedAndNeverHandedOut) {
  auto db = open("initial_pool_size=2&max_idle_pool_size=2");
  const std::string sql = "SELECT artistid FROM artists ORDER BY artistid;";
  (void)db->query_all<int64_t>(sql);
  std::shared_ptr<DB::PoolPreparedStatement> statement = *db->statement_cache().begin();
  // This pointer keeps the closed connection alive, so its weak reference does not expire and has
  // to be dropped because closed() is true.
  std::shared_ptr<DB::Connection> first = statement->prepared_on().front().lock();
  first->close();

  auto rows = db->query(sql);
  EXPECT_EQ(&rows->statement().connection(), db->pool().all_connections().front().get());
  EXPECT_NE(&rows->statement().connection(), first.get());
  // The closed entry goes before the new connection is added, so the size is 1, not 2.
  ASSERT_EQ(statement->prepared_on().size(), 1u);
  EXPECT_NE(statement->prepared_on().front().lock(), first);
  rows->close();
}

}  // namespace
