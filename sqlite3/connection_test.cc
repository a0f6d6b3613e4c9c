/*
 * Checks the SQLite connection from two sides. The SQLite3ConnectionName tests call filename()
 * alone or compare constants, while the fixture tests open real files in a temporary folder
 * through DB::build_database and watch the pool, the statement caches and the file system. Closing
 * is also checked by counting this process's descriptors on the database file, because SQLite can
 * postpone a close without reporting an error.
 */
#include "sqlite3/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "db/statement.h"
#include "db/test_support.h"
#include "sqlite3/constants.h"
#include "sqlite3/exception.h"

namespace {

using testing::ThrowsMessage;

class SQLite3Connection : public testing::Test {
 protected:
  void SetUp() override { DBTest::register_sqlite3(); }
  DBTest::TempFolder folder_;
};

// Descriptors of this process open on `path`.
int open_descriptors(const std::string& path) {
  int count = 0;
  std::error_code ignored;
  // These error_code forms report failure without throwing: if /proc/self/fd cannot be opened the
  // count is 0, and a link that cannot be read gives an empty path that matches no file. The
  // comparison is by text, so `path` must be spelled as the kernel reports it, absolute and with
  // symlinks resolved.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ignored);
    if (target == path) ++count;
  }
  return count;
}

TEST(SQLite3ConnectionName, FileNameComesFromHostAndPathOrOpaquePart) {
  struct Row {
    std::string_view uri;
    std::string_view filename;
  };
  const Row rows[] = {
      {"sqlite3://../harrowel.db", "../harrowel.db"},
      {"sqlite3:///var/data/shop.db", "/var/data/shop.db"},
      {"sqlite3:///tmp/a%20b+c.db", "/tmp/a b+c.db"},  // "+" is no blank in a name
      {"sqlite3:///shop.db?max_pool_size=3#top", "/shop.db"},
      {"sqlite3:shop.db", "shop.db"},
      {"sqlite3:my%20shop.db?initial_pool_size=0", "my shop.db"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(SQLite3::Connection::filename(URI::parse(row.uri)), row.filename);
  }
  // Here "shop.db" is the host, and with neither a path nor an opaque part no file name is made
  // from it.
  EXPECT_THROW((void)SQLite3::Connection::filename(URI::parse("sqlite3://shop.db")),
               DB::ConnectionRefused);
}

TEST(SQLite3ConnectionName, NameIsAlwaysAPlainFileName) {
  struct Row {
    std::string_view uri;
    std::string_view filename;  // empty: refused
  };
  // Decoding comes first and the "file:" test second, so "file%3Ashop.db" gets its "./" too. "%3F"
  // turns into "?" only after the URI is parsed and thus stays in the name, while
  // "/tmp/file:shop.db" does not begin with "file:" and is left alone.
  const Row rows[] = {
      {"sqlite3:file:shop.db%3Fmode=ro", "./file:shop.db?mode=ro"},  // no SQLite URI
      {"sqlite3:file%3Ashop.db", "./file:shop.db"},
      {"sqlite3:///tmp/file:shop.db", "/tmp/file:shop.db"},
      {"sqlite3:///tmp/a%00b.db", ""},  // would open /tmp/a
      {"sqlite3:a.db%00", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    URI uri = URI::parse(row.uri);
    if (row.filename.empty()) {
      EXPECT_THAT([&] { (void)SQLite3::Connection::filename(uri); },
                  ThrowsMessage<ArgumentError>("String contains null byte"));
    } else {
      EXPECT_EQ(SQLite3::Connection::filename(uri), row.filename);
    }
  }
}

TEST_F(SQLite3Connection, NameThatLooksLikeASQLiteUriOpensThatVeryFile) {
  std::filesystem::path before = std::filesystem::current_path();
  // The name is relative, so the folder is switched for the whole process; the inner block
  // destroys the database before the old folder is put back.
  std::filesystem::current_path(folder_.path());
  {
    auto db = DB::build_database("sqlite3:file:a.db%3Fmode=ro");
    db->exec("CREATE TABLE t (x);");  // read-write: mode=ro is part of the name
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "file:a.db?mode=ro"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "a.db"));
  }
  std::filesystem::current_path(before);
  // filename() runs outside the constructor's try block, which is why ArgumentError arrives here
  // instead of ConnectionRefused.
  EXPECT_THAT([&] { (void)DB::build_database(DBTest::sqlite3_uri(folder_.file("a%00.db"))); },
              ThrowsMessage<ArgumentError>("String contains null byte"));
  EXPECT_FALSE(std::filesystem::exists(folder_.file("a")));
}

TEST(SQLite3ConnectionName, ConstantsKeepSQLiteValues) {
  // READWRITE is 2 and CREATE is 4 in SQLite; together they are the flags that a connection opens
  // its file with.
  EXPECT_EQ(static_cast<int>(SQLite3::Flag::READWRITE | SQLite3::Flag::CREATE), 6);
  EXPECT_EQ(static_cast<int>(SQLite3::Flag::All), 0xFFFFF);
  EXPECT_EQ(SQLite3::DATE_FORMAT, "%F %H:%M:%S.%L");
}

TEST_F(SQLite3Connection, MissingFileIsCreatedAndItsTablesAreMissing) {
  std::string path = folder_.file("new.db");
  auto db = DB::build_database(DBTest::sqlite3_uri(path));
  // build_database opens a connection at once, so the file exists before any query runs.
  EXPECT_TRUE(std::filesystem::exists(path));
  try {
    (void)db->query("SELECT name FROM artists;");
    FAIL() << "compiled against a missing table";
  } catch (const SQLite3::Exception& e) {
    EXPECT_STREQ(e.what(), "no such table: artists");
    EXPECT_EQ(e.code(), SQLITE_ERROR);
    EXPECT_EQ(e.class_name(), "SQLite3::Exception");
  }
  // The failed prepare gave its connection back and cached nothing.
  EXPECT_EQ(db->pool().available().size(), 1u);
  EXPECT_EQ(db->pool().available().front()->statement_cache().size(), 0u);
  EXPECT_EQ(db->statement_cache().size(), 0u);
}

TEST_F(SQLite3Connection, FileThatCannotBeCreatedIsRefusedWithoutMessage) {
  DBTest::run_sql(folder_.file("plain.db"), "CREATE TABLE t (x);");
  // A path below a regular file can be neither opened nor created, even by root.
  std::string uri = DBTest::sqlite3_uri(folder_.file("plain.db") + "/inner.db");
  // The constructor catches SQLite's own exception and throws ConnectionRefused in its place, so
  // the text is empty.
  EXPECT_THAT([&] { (void)DB::build_database(uri); }, ThrowsMessage<DB::ConnectionRefused>(""));
}

TEST_F(SQLite3Connection, UnpreparedStatementsAreRefusedAndTheConnectionComesBack) {
  DBTest::run_sql(folder_.file("a.db"), "CREATE TABLE t (x);");
  // This option sends query() to build_unprepared_statement(), which always throws.
  auto db =
      DB::build_database(DBTest::sqlite3_uri(folder_.file("a.db"), "prepared_statements=false"));
  for (int run = 0; run < 2; ++run) {
    EXPECT_THAT([&] { (void)db->query("SELECT x FROM t;"); },
                ThrowsMessage<DB::Error>("SQLite3 driver does not support unprepared statements"));
  }
  // Both runs used the one idle connection and gave it back.
  EXPECT_EQ(db->pool().all_connections().size(), 1u);
  EXPECT_EQ(db->pool().available().size(), 1u);
}

TEST_F(SQLite3Connection, CloseFinalizesStatementsAndReleasesTheFile) {
  std::string path = folder_.file("a.db");
  DBTest::run_sql(path, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  auto db = DB::build_database(DBTest::sqlite3_uri(path));
  EXPECT_EQ(std::get<int64_t>(db->scalar("SELECT x FROM t;")), 1);
  // Holding these two pointers lets the test ask closed() after the pool and the cache have
  // dropped both objects.
  std::shared_ptr<DB::Connection> connection = db->pool().available().front();
  std::shared_ptr<DB::Statement> statement = *connection->statement_cache().begin();
  // One descriptor is the baseline: the pool's single connection, with none left over from
  // run_sql.
  ASSERT_EQ(open_descriptors(path), 1);

  connection->close();
  EXPECT_TRUE(connection->closed());
  EXPECT_TRUE(statement->closed());
  EXPECT_EQ(connection->statement_cache().size(), 0u);
  EXPECT_TRUE(db->pool().all_connections().empty());
  EXPECT_TRUE(db->pool().available().empty());
  EXPECT_EQ(open_descriptors(path), 0);  // with a statement left, SQLite would keep it open

  connection->close();  // does nothing the second time
  EXPECT_TRUE(connection->closed());
}

TEST_F(SQLite3Connection, DatabaseCloseClosesEveryStatementAndConnection) {
  std::string path = folder_.file("a.db");
  DBTest::run_sql(path, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  // Three connections are opened up front, and the idle limit of 3 lets all of them stay in the
  // pool.
  auto db =
      DB::build_database(DBTest::sqlite3_uri(path, "initial_pool_size=3&max_idle_pool_size=3"));
  std::vector<std::shared_ptr<DB::Connection>> connections = db->pool().all_connections();
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_EQ(db->query_all<int64_t>("SELECT x FROM t;"), std::vector<int64_t>{1});
  // The same SQL again must reuse the pooled statement, so the database's cache stays at 1.
  EXPECT_EQ(db->query_all<int64_t>("SELECT x FROM t;"), std::vector<int64_t>{1});
  ASSERT_EQ(db->statement_cache().size(), 1u);
  std::shared_ptr<DB::PoolPreparedStatement> statement = *db->statement_cache().begin();

  db->close();
  EXPECT_TRUE(statement->closed());
  EXPECT_TRUE(statement->prepared_on().empty());
  for (const auto& connection : connections) EXPECT_TRUE(connection->closed());
  EXPECT_TRUE(db->pool().all_connections().empty());
  EXPECT_EQ(db->statement_cache().size(), 0u);
  // Zero means that all three handles were released, not just those that ran a query.
  EXPECT_EQ(open_descriptors(path), 0);
}

}  // namespace
