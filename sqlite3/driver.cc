/*
 * Gives the database a new shared SQLite connection on every call.
 */
#include "sqlite3/driver.h"

#include "sqlite3/connection.h"

namespace SQLite3 {

std::shared_ptr<DB::Connection> Driver::build_connection(DB::Database& database) {
  return std::make_shared<Connection>(database);
}

}  // namespace SQLite3
