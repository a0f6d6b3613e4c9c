// morvick end to end: the program runs as a child process in a working folder
// whose parent holds the fixture database "harrowel.db".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/test_support.h"
#include "platform/runtime/child_process.h"

namespace {

namespace fs = std::filesystem;

// The rows are out of name order, so that the listing shows the sorting, and the names hold a
// quote, a backslash, a tab and a non-ASCII letter to exercise the quoting. The id -4 covers a
// negative number.
constexpr std::string_view ARTISTS =
    "CREATE TABLE artists (artistid INTEGER PRIMARY KEY NOT NULL, name NVARCHAR(120));"
    "INSERT INTO artists VALUES (231, 'Ornella Quist'), (1, 'Ashgrove/Vane'),"
    " (-4, 'Zoë \"Z\" Amrell'), (12, 'Back\\slash'), (5, 'Tab' || char(9) || 'Band');";
constexpr std::string_view EMPLOYEES =
    "CREATE TABLE employees (employeeid INTEGER PRIMARY KEY, lastname NVARCHAR(20),"
    " firstname NVARCHAR(20), birthdate DATETIME);";
// Two employees share the earliest date, 1958-12-08, so the lookup by birth date has to return
// more than one row.
constexpr std::string_view SOME_EMPLOYEES =
    "INSERT INTO employees VALUES (1, 'Ardent', 'Pelle', '1962-02-18 00:00:00'),"
    " (2, 'Holloway', 'Seren', '1958-12-08 00:00:00'), (3, 'Marrow', 'Idris', '1958-12-08 "
    "00:00:00'),"
    " (4, 'Quenby', 'Tamsin', '1973-08-29 00:00:00');";

// These lines are in name order, not id order. Escapes are doubled once by the program and once
// more by the C++ literal: the stored Back\slash is printed with two backslashes and written here
// with four.
constexpr std::string_view ARTIST_LINES =
    "\"name (artistid)\"\n"
    "\"Ashgrove/Vane (1)\"\n"
    "\"Back\\\\slash (12)\"\n"
    "\"Ornella Quist (231)\"\n"
    "\"Tab\\tBand (5)\"\n"
    "\"Zoë \\\"Z\\\" Amrell (-4)\"\n";
constexpr std::string_view OTHER_LINES =
    "\"Ornella Quist\"\n"
    "\"Seren Holloway\"\n"
    "\"Idris Marrow\"\n";

// Gives each test its own temporary folder with the database path in it and an empty "work" folder
// beside that path. The program starts in "work", so its "../harrowel.db" is `database_`. No
// database file exists until a test seeds or copies one.
class Morvick : public testing::Test {
 protected:
  Morvick() : work_(folder_.path() / "work"), database_(folder_.file("harrowel.db")) {
    fs::create_directory(work_);
  }

  void seed(std::string_view sql) { DBTest::run_sql(database_, std::string(sql)); }

  // Runs `program` in `work_`, as the user `uid` when one is given.
  ChildProcess::Result run(std::optional<int> uid = std::nullopt,
                           const std::string& program = MORVICK_PATH) const {
    // The word "sh" fills $0, so the folder is $1 and the program $2, and neither needs quoting
    // inside the script. With exec the program replaces the shell, so the status is its own.
    std::vector<std::string> args = {"-c", "cd \"$1\" && exec \"$2\"", "sh", work_.string(),
                                     program};
    if (!uid) return ChildProcess::run("/bin/sh", args, "");
    std::string id = std::to_string(*uid);
    // Put in front of the existing arguments, these make setpriv change the user and group and
    // then start the same shell command. Clearing the groups keeps the child from retaining root's
    // supplementary ones.
    args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/sh"});
    return ChildProcess::run("/usr/bin/setpriv", args, "");
  }

  // The report's first line: message, blank, class name in parentheses.
  static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

  // Opens a connection of its own, so it sees what the finished child left in the file. The driver
  // must be registered first, which SetUp does. std::get throws if the query does not yield an
  // integer.
  int64_t count(const std::string& sql) const {
    auto db = DB::build_database(DBTest::sqlite3_uri(database_));
    return std::get<int64_t>(db->scalar(sql));
  }

  void SetUp() override { DBTest::register_sqlite3(); }

  // Must stay declared before the two paths, because members are initialised in declaration order
  // and both paths are derived from this folder.
  DBTest::TempFolder folder_;
  fs::path work_;
  std::string database_;
};

// The demo database that `make run PROGRAM=morvick` starts on fits morvick's
// queries: a first run on a copy of it prints every artist, artist 231 and the
// employees born on the earliest date, and ends with status 0.
TEST_F(Morvick, FirstRunOnTheDemoDatabaseSucceeds) {
  fs::copy_file(DEMO_DATABASE, database_);
  const ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "\"name (artistid)\"\n"
            "\"Amberline Quartet (1)\"\n"
            "\"Brisk Harbour (2)\"\n"
            "\"Cello & Slate (3)\"\n"
            "\"Dunmere Choir (4)\"\n"
            "\"Elska Thorne (5)\"\n"
            "\"Fennick Row (6)\"\n"
            "\"Glass Orchard (7)\"\n"
            "\"Halvard Ensemble (8)\"\n"
            "\"Iris Kettleby (9)\"\n"
            "\"Juniper Static (10)\"\n"
            "\"Morrow Tidewell (231)\"\n"
            "\"Nils \\\"Patch\\\" Ardent (11)\"\n"
            "\"Zélie Ombrage (12)\"\n"
            "\"Morrow Tidewell\"\n"
            "\"Idris Quennell\"\n"
            "\"Sunniva Maddox\"\n");
}

TEST_F(Morvick, FirstRunPrintsArtistsAndEmployeesAndInserts) {
  seed(std::string(ARTISTS) + std::string(EMPLOYEES) + std::string(SOME_EMPLOYEES));
  ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(ARTIST_LINES) + std::string(OTHER_LINES));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM artists WHERE artistid = 277 AND name = 'Tobin Varellow';"),
            1);
}

TEST_F(Morvick, SecondRunFailsOnTheDuplicateArtistAndChangesNothing) {
  seed(std::string(ARTISTS) + std::string(EMPLOYEES) + std::string(SOME_EMPLOYEES));
  ASSERT_EQ(run().status, 0);
  ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 1);
  std::string artists(ARTIST_LINES);
  // The first run's insertion shows up in the second listing, between "Tab" and "Zoë" in name
  // order.
  artists.insert(artists.find("\"Zoë"), "\"Tobin Varellow (277)\"\n");
  EXPECT_EQ(result.out, artists + std::string(OTHER_LINES));
  EXPECT_EQ(first_line(result.err),
            "UNIQUE constraint failed: artists.artistid (SQLite3::Exception)");
  EXPECT_GT(std::count(result.err.begin(), result.err.end(), '\n'), 1);  // the backtrace follows
  // Five seeded artists plus the one from the first run; the failed insertion adds none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM artists;"), 6);
}

// Nothing is seeded, so connecting creates the file and the first query fails, before even the
// heading is printed. The file stays at 0 bytes because nothing was written to it.
TEST_F(Morvick, MissingFileIsCreatedEmptyAndHasNoArtists) {
  ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(first_line(result.err), "no such table: artists (SQLite3::Exception)");
  ASSERT_TRUE(fs::exists(database_));
  EXPECT_EQ(fs::file_size(database_), 0u);
}

TEST_F(Morvick, UnwritableFolderRefusesTheConnection) {
  // The database folder is the working folder's parent; nobody may write in it.
  // Root may write anywhere, so as root a copy of the program (which the user
  // nobody can reach) runs as nobody.
  std::optional<int> uid;
  std::string program = MORVICK_PATH;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to run as nobody";
    // 65534 is the usual id of the user nobody on Linux. When the test is not run as root, `uid`
    // stays empty and the child keeps the current user, whom the folder's permissions already
    // bind.
    uid = 65534;
    program = folder_.file("morvick");
    fs::copy_file(MORVICK_PATH, program);
  }
  // Only the write bits are dropped. Read and execute stay for everyone, so the child can still
  // enter "work" below this folder and start the copied program.
  fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  ChildProcess::Result result = run(uid, program);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The exception's message is empty, so the line begins with the blank that separates message and
  // class name.
  EXPECT_EQ(first_line(result.err), " (DB::ConnectionRefused)");
  EXPECT_FALSE(fs::exists(database_));
}

TEST_F(Morvick, NoArtist231FailsAfterTheArtistLines) {
  seed(std::string(ARTISTS) + "DELETE FROM artists WHERE artistid = 231;" + std::string(EMPLOYEES));
  ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 1);
  std::string artists(ARTIST_LINES);
  // Removes the deleted artist's line from the expected listing. The lookup of artist 231 then
  // finds no row and throws, so no employee lines follow.
  artists.erase(artists.find("\"Ornella"), std::string_view("\"Ornella Quist (231)\"\n").size());
  EXPECT_EQ(result.out, artists);
  EXPECT_EQ(first_line(result.err), "no rows (DB::Error)");
}

// MIN over an empty table yields NULL, and in SQL `birthdate = NULL` is true for no row. The
// employee step therefore prints nothing, and the run still succeeds.
TEST_F(Morvick, EmptyEmployeesPrintNoEmployeeLine) {
  seed(std::string(ARTISTS) + std::string(EMPLOYEES));
  ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(ARTIST_LINES) + "\"Ornella Quist\"\n");
}

TEST_F(Morvick, NullNameFailsWithTheTypedReadMismatch) {
  seed(std::string(ARTISTS) + "INSERT INTO artists VALUES (9, NULL);" + std::string(EMPLOYEES));
  ChildProcess::Result result = run();
  EXPECT_EQ(result.status, 1);
  // The heading is printed before the first row is read. That row is the one with the NULL name,
  // so its typed read fails before any artist line appears.
  EXPECT_EQ(result.out, "\"name (artistid)\"\n");  // NULL sorts first
  EXPECT_EQ(first_line(result.err),
            "SQLite3::ResultSet#read returned a Nil. A String was expected. (Exception)");
}

}  // namespace
