/*
 * Runs queries on an artists table and checks how a result set steps, reads and closes. db->query
 * returns the set before its first row, move_next has to give true before a row is read, and each
 * read takes the next column of that row. Closing resets the statement and gives the connection
 * back to the pool. Later tests therefore also look at the pool and at further runs of the same
 * SQL. The expected values rest on three rows, artistid 1 to 3, the last with a null name.
 */
#include "sqlite3/result_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"
#include "db/test_support.h"
#include "platform/fiber/fiber.h"

namespace {

using namespace std::string_literals;
using testing::ThrowsMessage;

using SQLite3ResultSet = DBTest::ArtistsTest;

TEST_F(SQLite3ResultSet, EveryColumnTypeReadsBackAsItsValue) {
  auto db = open();
  // The blob and the text hold the same three bytes, 61 00 62 in hex, so only the column's type
  // tells them apart.
  auto rows = db->query("SELECT 1, 2.5, x'610062', 'a' || char(0) || 'b', NULL, x'';");
  ASSERT_TRUE(rows->move_next());
  EXPECT_EQ(rows->read(), DB::ColumnValue(int64_t{1}));
  EXPECT_EQ(rows->read(), DB::ColumnValue(2.5));
  EXPECT_EQ(rows->read(), DB::ColumnValue(DB::Bytes{'a', 0, 'b'}));
  EXPECT_EQ(rows->read(), DB::ColumnValue("a\0b"s));  // whole, past the zero byte
  EXPECT_EQ(rows->read(), DB::ColumnValue(std::monostate{}));
  // SQLite gives a null pointer for a blob of length zero. It still has to read as empty bytes and
  // stay distinct from the NULL one column earlier.
  EXPECT_EQ(rows->read(), DB::ColumnValue(DB::Bytes{}));
  EXPECT_FALSE(rows->move_next());
  rows->close();
}

TEST_F(SQLite3ResultSet, TypedReadsCheckTheValueType) {
  auto db = open();
  struct Row {
    std::string sql;
    std::function<void(DB::ResultSet&)> read;
    std::string message;  // empty: the read succeeds
  };
  auto text = [](DB::ResultSet& rows) { (void)rows.read<std::string>(); };
  auto int64 = [](DB::ResultSet& rows) { (void)rows.read<int64_t>(); };
  auto int32 = [](DB::ResultSet& rows) { (void)rows.read<int32_t>(); };
  // The int32 row names Int64 in its message because an integer column arrives as int64_t and is
  // narrowed only after the type check.
  const Row rows[] = {
      {"SELECT NULL;", text, "SQLite3::ResultSet#read returned a Nil. A String was expected."},
      {"SELECT 7;", text, "SQLite3::ResultSet#read returned a Int64. A String was expected."},
      {"SELECT 1.5;", int64, "SQLite3::ResultSet#read returned a Float64. A Int64 was expected."},
      {"SELECT x'00';", text,
       "SQLite3::ResultSet#read returned a Slice(UInt8). A String was expected."},
      {"SELECT 'x';", int32, "SQLite3::ResultSet#read returned a String. A Int64 was expected."},
      {"SELECT 'x';", text, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    auto result = db->query(row.sql);
    ASSERT_TRUE(result->move_next());
    if (row.message.empty()) {
      EXPECT_NO_THROW(row.read(*result));
    } else {
      EXPECT_THAT([&] { row.read(*result); }, ThrowsMessage<Exception>(row.message));
      EXPECT_FALSE(result->closed());  // the caller's clean-up closes it
    }
    result->close();
  }
}

TEST_F(SQLite3ResultSet, Int32ReadKeepsTheLowBits) {
  auto db = open();
  struct Row {
    int64_t stored;
    int32_t read;
  };
  // Only the low 32 bits survive: 2^32 + 5 is 0x100000005 and leaves 5, while 2^31 is 0x80000000,
  // which as a signed value is INT32_MIN.
  const Row rows[] = {
      {(int64_t{1} << 32) + 5, 5},
      {int64_t{1} << 31, INT32_MIN},
      {-1, -1},
      {277, 277},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    auto result = db->query("SELECT ?;", DB::ParameterValue(row.stored));
    ASSERT_TRUE(result->move_next());
    EXPECT_EQ(result->read<int32_t>(), row.read);
    result->close();
  }
}

TEST_F(SQLite3ResultSet, ReadsWalkTheColumnsAndStartAgainOnEachRow) {
  auto db = open();
  // Artist 3 is filtered out because reading its null name as a string would throw.
  auto rows =
      db->query("SELECT artistid, name FROM artists WHERE name IS NOT NULL ORDER BY artistid;");
  // Each move_next sets the column position back to 0, so the pair read starts at artistid on
  // every row.
  std::vector<std::pair<int32_t, std::string>> read;
  while (rows->move_next()) read.push_back(rows->read<int32_t, std::string>());
  rows->close();
  EXPECT_EQ(read, (std::vector<std::pair<int32_t, std::string>>{{1, "Ana"}, {2, "Bo"}}));
}

TEST_F(SQLite3ResultSet, PairReadStopsAtTheFirstMismatch) {
  auto db = open();
  auto rows = db->query("SELECT name, artistid, 'third' FROM artists WHERE artistid = 3;");
  ASSERT_TRUE(rows->move_next());
  EXPECT_THAT(
      ([&] { (void)rows->read<std::string, int64_t>(); }),
      ThrowsMessage<Exception>("SQLite3::ResultSet#read returned a Nil. A String was expected."));
  // The failed string read had already moved the position from 0 to 1, so this read gives
  // artistid. Had the pair read gone on to its second type, 'third' would come back here.
  EXPECT_EQ(rows->read(), DB::ColumnValue(int64_t{3}));  // the second column was not read
  rows->close();
}

TEST_F(SQLite3ResultSet, ColumnNamesAreKnownBeforeTheFirstRow) {
  auto db = open();
  // No row matches, so the names can only come from the compiled statement.
  auto rows = db->query("SELECT artistid, name AS label FROM artists WHERE artistid > 99;");
  EXPECT_EQ(rows->column_name(0), "artistid");
  EXPECT_EQ(rows->column_name(1), "label");
  EXPECT_FALSE(rows->move_next());
  rows->close();
}

TEST_F(SQLite3ResultSet, ClosingTwiceResetsAndReturnsTheConnectionOnce) {
  // With room for two idle connections, the pool's own limit does not hide a connection given back
  // twice.
  auto db = open("max_idle_pool_size=2");
  auto rows = db->query("SELECT artistid FROM artists ORDER BY artistid;");
  ASSERT_TRUE(rows->move_next());
  EXPECT_TRUE(db->pool().available().empty());
  rows->close();
  rows->close();
  EXPECT_TRUE(rows->closed());
  EXPECT_EQ(db->pool().available().size(), 1u);
  // The reset statement runs again from its first row.
  EXPECT_EQ(db->query_all<int64_t>("SELECT artistid FROM artists ORDER BY artistid;"),
            (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(SQLite3ResultSet, ConnectionHandedOverOnCloseIsNotResetUnderItsNewRun) {
  auto db = open("max_pool_size=1&retry_delay=0&checkout_timeout=5");
  const std::string sql = "SELECT artistid FROM artists ORDER BY artistid;";
  auto rows = db->query(sql);
  ASSERT_TRUE(rows->move_next());

  std::vector<int64_t> other_run;
  bool other_done = false;
  // The lambda captures the test's locals by reference, so the test waits for other_done before it
  // leaves.
  Fiber::spawn([&] {
    auto waited = db->query(sql);  // waits: the one connection is taken
    while (waited->move_next()) {
      other_run.push_back(waited->read<int64_t>());
      Fiber::yield();  // lets the closing task go on in the middle of this run
    }
    waited->close();
    other_done = true;
  });
  while (db->pool().waiting() == 0) Fiber::yield();
  rows->close();  // hands the connection to the waiting task, which starts its run
  while (!other_done) Fiber::yield();
  // A reset after the hand-over would send the second run back to its first row and give 1, 1, 2,
  // 3.
  EXPECT_EQ(other_run, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(SQLite3ResultSet, FinishedResultSetDoesNotRunItsStatementAgain) {
  auto db = open();
  auto rows = db->query("SELECT artistid FROM artists WHERE artistid = 1;");
  EXPECT_TRUE(rows->move_next());
  EXPECT_FALSE(rows->move_next());
  EXPECT_FALSE(rows->move_next());  // stepping again would yield the row once more
  rows->close();

  auto insert = db->query("INSERT INTO artists VALUES (9, 'Once');");
  // The first call does the insert and gets DONE, which is false as there is no row. The second
  // must return without a step.
  EXPECT_FALSE(insert->move_next());
  EXPECT_FALSE(insert->move_next());
  insert->close();
  EXPECT_EQ(db->scalar("SELECT count(*) FROM artists WHERE name = 'Once';"),
            DB::ColumnValue(int64_t{1}));
}

TEST_F(SQLite3ResultSet, ClosedResultSetRefusesEveryRead) {
  auto db = open();
  const std::string sql = "SELECT artistid FROM artists ORDER BY artistid;";
  auto refused = ThrowsMessage<DB::Error>("Result set is closed");

  // Its connection closed: the statement under it is finalized.
  auto orphan = db->query(sql);
  ASSERT_TRUE(orphan->move_next());
  orphan->statement().connection().close();
  EXPECT_THAT([&] { (void)orphan->column_name(0); }, refused);
  EXPECT_THAT([&] { (void)orphan->read(); }, refused);
  EXPECT_THAT([&] { (void)orphan->move_next(); }, refused);
  // Closing still works here: do_close sees that the statement is closed and skips the reset,
  // which would need the handle.
  orphan->close();

  // Closed itself: the next run on the connection uses the same statement.
  auto closed = db->query(sql);
  closed->close();
  auto next = db->query(sql);
  // Both sets share one statement, so a step let through on the closed one would use up row 1 of
  // the new run, and ids would start at 2.
  ASSERT_EQ(&next->statement(), &closed->statement());
  EXPECT_THAT([&] { (void)closed->move_next(); }, refused);
  EXPECT_THAT([&] { (void)closed->read(); }, refused);
  std::vector<int64_t> ids;
  while (next->move_next()) ids.push_back(next->read<int64_t>());
  next->close();
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
