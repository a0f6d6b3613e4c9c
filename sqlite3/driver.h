// The SQLite driver: databases in SQLite files, opened from URIs whose scheme is
// registered for it. It supports prepared statements only.
//
//   DB::register_driver<SQLite3::Driver>("sqlite3");
//   auto db = DB::build_database("sqlite3://../harrowel.db");   // file ../harrowel.db
//   auto db = DB::build_database("sqlite3:///var/data/shop.db"); // file /var/data/shop.db
//
// The file name is the URI's host followed by its path (or, without a path, its
// opaque part), percent-decoded with "+" kept. A missing file is created.
// Everything runs on the calling thread and blocks it while SQLite works.
#pragma once

#include <memory>

#include "db/driver.h"

namespace SQLite3 {

class Driver final : public DB::Driver {
 public:
  // A new SQLite3::Connection to the database's file. Throws
  // DB::ConnectionRefused (no message) when the file cannot be opened or created.
  std::shared_ptr<DB::Connection> build_connection(DB::Database& database) override;
};

}  // namespace SQLite3
