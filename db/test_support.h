// For the tests of db/, sqlite3/ and morvick/: a temporary folder, SQL run on a
// file straight through SQLite's C interface (so that a fixture does not depend
// on the code under test), the SQLite driver registered, and a fixture with a
// small artists table.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/database.h"
#include "sqlite3/driver.h"

namespace DBTest {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/db_test_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs `sql` (any number of statements) on the SQLite file `path`, creating it.
inline void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* handle = nullptr;
  int code = sqlite3_open(path.c_str(), &handle);
  char* error = nullptr;
  if (code == SQLITE_OK) code = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : sqlite3_errmsg(handle);
  sqlite3_free(error);
  sqlite3_close(handle);
  if (code != SQLITE_OK) throw std::runtime_error("fixture SQL failed: " + message);
}

inline void register_sqlite3() { DB::register_driver<SQLite3::Driver>("sqlite3"); }

// The URI of the SQLite file `path` with `query` appended.
inline std::string sqlite3_uri(const std::string& path, std::string_view query = "") {
  std::string uri = "sqlite3://" + path;
  if (!query.empty()) uri += "?" + std::string(query);
  return uri;
}

// A test with one SQLite file holding three artists (the third without a name),
// and the SQLite driver registered.
class ArtistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_sqlite3();
    run_sql(folder_.file("a.db"),
            "CREATE TABLE artists (artistid INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO artists VALUES (1, 'Ana'), (2, 'Bo'), (3, NULL);");
  }

  // The file opened as a database, with the URI options in `query`.
  std::unique_ptr<DB::Database> open(std::string_view query = "") {
    return DB::build_database(sqlite3_uri(folder_.file("a.db"), query));
  }

  TempFolder folder_;
};

}  // namespace DBTest
