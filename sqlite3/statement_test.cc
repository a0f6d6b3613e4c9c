/*
 * Runs SQL on a temporary database file and checks what a statement does with its parameters, its
 * failures and its text buffers. Most tests go through the database, which takes a connection from
 * the pool for the run and gets it back afterwards. Two tests check a connection out and hold one
 * prepared statement, because they need several runs of it with differing numbers of parameters.
 * Tests of failure also check that the connection is idle again.
 */
#include "sqlite3/statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/test_support.h"
#include "sqlite3/exception.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps its own count (its header is not installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace std::string_literals;

// Bytes the program has allocated and not freed.
int64_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer serves malloc itself, so the C library's statistics would not count these
  // allocations.
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}
using testing::ThrowsMessage;

class SQLite3Statement : public testing::Test {
 protected:
  void SetUp() override {
    DBTest::register_sqlite3();
    // Column v has no declared type, so SQLite converts nothing on insert and a value keeps the
    // type it was bound with.
    DBTest::run_sql(folder_.file("a.db"), "CREATE TABLE t (id INTEGER PRIMARY KEY, v);");
    db_ = DB::build_database(DBTest::sqlite3_uri(folder_.file("a.db")));
  }

  // SQLite's type name for the parameter as stored, and the value read back.
  std::pair<std::string, DB::ColumnValue> round_trip(const DB::ParameterValue& parameter) {
    // Frees id 1, which the insert below uses again for each parameter.
    db_->exec("DELETE FROM t;");
    db_->exec("INSERT INTO t (id, v) VALUES (1, ?);", {parameter});
    // typeof reports the stored type as SQLite sees it, independent of how the driver reads the
    // column.
    auto rows = db_->query("SELECT typeof(v), v FROM t;");
    EXPECT_TRUE(rows->move_next());
    auto type = rows->read<std::string>();
    DB::ColumnValue value = rows->read();
    rows->close();
    return {type, value};
  }

  // A connection that was not given back would leave available() empty, and one opened in its
  // place would raise the total to 2.
  void expect_idle_connection() {
    EXPECT_EQ(db_->pool().all_connections().size(), 1u);
    EXPECT_EQ(db_->pool().available().size(), 1u);
  }

  DBTest::TempFolder folder_;
  // Declared after folder_, so it is destroyed first.
  std::unique_ptr<DB::Database> db_;
};

TEST_F(SQLite3Statement, EveryParameterKindIsBoundAsItsColumnType) {
  struct Row {
    const char* name;
    DB::ParameterValue parameter;
    std::string type;
    DB::ColumnValue value;
  };
  // 2^40 has only zeros in its low 32 bits, so a bind that narrowed it would store 0. Both
  // fractions are exact in binary, so they compare equal after the widening to double.
  const Row rows[] = {
      {"nothing", std::monostate{}, "null", std::monostate{}},
      {"true", true, "integer", int64_t{1}},
      {"false", false, "integer", int64_t{0}},
      {"int32", int32_t{-7}, "integer", int64_t{-7}},
      {"int64", int64_t{1} << 40, "integer", int64_t{1} << 40},
      {"float32", 1.5f, "real", 1.5},
      {"float64", 0.25, "real", 0.25},
      {"text", "Tobin Varellow", "text", "Tobin Varellow"s},
      {"text with a zero byte", "a\0b"s, "text", "a\0b"s},  // read back whole
      {"bytes are stored as text", DB::Bytes{'a', 0, 'b'}, "text", "a\0b"s},
      {"empty bytes are an empty text", DB::Bytes{}, "text", ""s},
      {"time", Time::local(2017, 5, 4, 13, 7, 9, 42'000'000), "text", "2017-05-04 13:07:09.042"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto [type, value] = round_trip(row.parameter);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(value, row.value);
  }
}

TEST_F(SQLite3Statement, BoundTextOutlivesTheCallersBuffer) {
  // The parameter is a temporary gone before the first step; SQLite must read
  // its own copy (the sanitizer build catches a read of the freed buffer).
  std::string long_text(200, 'x');
  // Two hundred characters do not fit a string's inline buffer, so the parameter's text lies on
  // the heap.
  auto rows = db_->query("SELECT ?;", DB::ParameterValue(std::string(long_text)));
  ASSERT_TRUE(rows->move_next());
  EXPECT_EQ(rows->read<std::string>(), long_text);
  rows->close();
}

TEST_F(SQLite3Statement, ExecReportsChangedRowsAndLastRowId) {
  DB::ExecResult inserted = db_->exec("INSERT INTO t (id, v) VALUES (?, ?);", {41, "a"});
  EXPECT_EQ(inserted.changed_rows, 1);
  EXPECT_EQ(inserted.last_row_id, 41);
  db_->exec("INSERT INTO t (v) VALUES (?);", {"b"});
  db_->exec("INSERT INTO t (v) VALUES (?);", {"c"});
  // The two inserts without an id got 42 and 43, one above the largest each time. An UPDATE
  // inserts nothing, so last_row_id stays at 43.
  DB::ExecResult updated = db_->exec("UPDATE t SET v = ?;", {"d"});
  EXPECT_EQ(updated.changed_rows, 3);
  EXPECT_EQ(updated.last_row_id, 43);
  expect_idle_connection();
}

TEST_F(SQLite3Statement, FailedRunsRaiseSQLiteErrorAndGiveTheConnectionBack) {
  db_->exec("INSERT INTO t (id, v) VALUES (1, 'a');");
  struct Row {
    const char* name;
    std::function<void()> run;
    std::string message;
    int code;
  };
  // The cases fail at different stages: the first two at the step, the third while binding, before
  // there is a result set to close, and the last while compiling.
  const Row rows[] = {
      {"exec of a statement that yields a row", [&] { db_->exec("SELECT v FROM t;"); },
       "another row available", SQLITE_ROW},
      {"constraint", [&] { db_->exec("INSERT INTO t (id, v) VALUES (?, 'b');", {1}); },
       "UNIQUE constraint failed: t.id", SQLITE_CONSTRAINT},
      {"position beyond the last placeholder",
       [&] { (void)db_->query("SELECT v FROM t;", DB::ParameterValue(1)); },
       "column index out of range", SQLITE_RANGE},
      {"syntax", [&] { db_->exec("SELEC 1;"); }, "near \"SELEC\": syntax error", SQLITE_ERROR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.run();
      ADD_FAILURE() << "no failure";
    } catch (const SQLite3::Exception& e) {
      EXPECT_EQ(e.what(), row.message);
      EXPECT_EQ(e.code(), row.code);
    }
    expect_idle_connection();
  }
}

TEST_F(SQLite3Statement, PositionThatARunDoesNotBindKeepsTheEarlierValue) {
  std::shared_ptr<DB::Connection> connection = db_->pool().checkout();
  std::shared_ptr<DB::Statement> statement = connection->prepared().build("SELECT ?, ?;");
  auto read_pair = [&](std::vector<DB::ParameterValue> parameters) {
    auto rows = statement->perform_query(parameters);
    EXPECT_TRUE(rows->move_next());
    auto pair = rows->read<int64_t, int64_t>();
    rows->close();  // gives the connection back; check it out again for the next run
    (void)db_->pool().checkout();
    return pair;
  };
  EXPECT_EQ(read_pair({int64_t{1}, int64_t{2}}), std::make_pair(int64_t{1}, int64_t{2}));
  // A reset leaves bindings alone and this run binds position 1 only, so position 2 still holds
  // the 2 of the run before.
  EXPECT_EQ(read_pair({int64_t{3}}), std::make_pair(int64_t{3}, int64_t{2}));
  // read_pair ends with a checkout, so the connection is out at this point and has to go back once
  // more.
  db_->pool().release(connection);
}

TEST_F(SQLite3Statement, FailedExecIsResetSoItHoldsNoLockAndCommitsNothing) {
  db_->exec("INSERT INTO t (id, v) VALUES (1, 'a');");
  // A second handle on the file: a write there needs the read lock gone.
  auto other = DB::build_database(DBTest::sqlite3_uri(folder_.file("a.db")));
  // The step yields a row, so the exec throws, and fail_run resets the statement first, which ends
  // its read.
  EXPECT_THROW(db_->exec("SELECT v FROM t;"), SQLite3::Exception);
  other->exec("INSERT INTO t (id, v) VALUES (2, 'b');");

  try {
    // This statement has a result column and is not read-only, so writes_rows_ is set and
    // perform_exec refuses it before the step. Row 3 is never written.
    db_->exec("INSERT INTO t (id, v) VALUES (3, 'c') RETURNING id;");
    ADD_FAILURE() << "an exec that yields a row succeeded";
  } catch (const SQLite3::Exception& e) {
    EXPECT_STREQ(e.what(), "another row available");
    EXPECT_EQ(e.code(), SQLITE_ROW);
  }
  // The run of another statement on the connection would commit a pending row.
  EXPECT_EQ(db_->query_all<int64_t>("SELECT id FROM t ORDER BY id;"), (std::vector<int64_t>{1, 2}));
  expect_idle_connection();
}

TEST_F(SQLite3Statement, SqlWithoutAStatementIsRefusedByName) {
  for (std::string sql : {"", "  ", "-- only a comment", "/* a */ ;"}) {
    SCOPED_TRACE(sql);
    // The message quotes the SQL unchanged, blanks included. The constructor throws after a
    // connection was taken, and that connection must still go back.
    EXPECT_THAT([&] { db_->exec(sql); },
                ThrowsMessage<SQLite3::Exception>("empty statement: \"" + sql + "\""));
    expect_idle_connection();
  }
}

TEST_F(SQLite3Statement, LargeBoundTextIsNotKeptAfterItsRun) {
  // 8 MiB is 512 times KEPT_TEXT_SIZE, so closing the result set has to drop the buffer.
  const std::string large(8 << 20, 'x');
  auto in_use = [] { return allocated_bytes(); };
  std::shared_ptr<DB::Connection> connection = db_->pool().checkout();
  std::shared_ptr<DB::Statement> statement = connection->prepared().build("SELECT length(?), ?;");
  auto run = [&](std::vector<DB::ParameterValue> parameters) {
    (void)db_->pool().checkout();
    auto rows = statement->perform_query(parameters);
    EXPECT_TRUE(rows->move_next());
    int64_t length = rows->read<int64_t>();
    std::pair<int64_t, DB::ColumnValue> pair{length, rows->read()};
    rows->close();
    return pair;
  };
  // run checks the connection out itself, so the one held since the statement was built goes back
  // first.
  db_->pool().release(connection);
  int64_t before = in_use();
  // Bound at both positions, then the first position gets a short text: neither
  // the large value nor a buffer of its size stays behind.
  EXPECT_EQ(run({large, large}).first, int64_t{8 << 20});
  // The end of the first run bound NULL at both positions. This run binds only the first, so the
  // length is 5 and the second column reads NULL.
  EXPECT_EQ(run({std::string("short")}),
            std::make_pair(int64_t{5}, DB::ColumnValue(std::monostate{})));
  // The 1 MiB limit leaves room for small allocations, while one kept copy of the text takes 8
  // MiB.
  EXPECT_LT(in_use() - before, int64_t{1} << 20);
  // A small text stays bound for a run that does not bind its position.
  EXPECT_EQ(run({std::string("a"), std::string("kept")}).second, DB::ColumnValue("kept"s));
  // Four characters are far below KEPT_TEXT_SIZE, so the close between the runs leaves position 2
  // bound.
  EXPECT_EQ(run({std::string("b")}).second, DB::ColumnValue("kept"s));
}

}  // namespace
