// What a database engine's driver implements for the layer, and the pool
// options that every driver reads from a database URI's query string.
//
//   class Driver final : public DB::Driver {
//     std::shared_ptr<DB::Connection> build_connection(DB::Database& db) override;
//   };
//   DB::register_driver<Driver>("sqlite3");    // db/database.h
//
// The layer calls a driver only through this interface and the abstract
// operations of DB::Connection, DB::Statement and DB::ResultSet, in the order of
// one statement's life: build_connection, build_prepared_statement (or
// build_unprepared_statement), perform_query or perform_exec, move_next, read,
// column_name, the result set's do_close, the connection's do_close.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/form/params.h"

namespace DB {

class Connection;
class Database;

// The six pool options, in the order in which they are read, with their defaults.
struct PoolOptions {
  int32_t initial_pool_size = 1;   // connections opened with the database
  int32_t max_pool_size = 0;       // most connections in total; 0: no limit
  int32_t max_idle_pool_size = 1;  // most connections kept idle
  double checkout_timeout = 5.0;   // seconds a checkout waits for a free connection
  int32_t retry_attempts = 1;      // attempts of the retry loop beyond its first round
  double retry_delay = 1.0;        // seconds slept before each of those attempts
};

// A driver object carries no state; the layer makes one per opened database.
class Driver {
 public:
  virtual ~Driver() = default;

  // A new, open connection whose database is `database`. The pool calls it for
  // each connection it opens. Throws ConnectionRefused when it cannot connect.
  virtual std::shared_ptr<Connection> build_connection(Database& database) = 0;

  // The pool options in `params` (a URI's query), each absent one at its default.
  // Each option is converted before the next is read, so the first bad one is
  // reported: ArgumentError "Invalid Int32: " or "Invalid Float64: " + the value.
  // Then values that cannot work are refused in the same order, with
  // ArgumentError "invalid \"-1\" value for option \"max_pool_size\"": a size or
  // attempt count below 0, a time that is negative, infinite or NaN, and an
  // initial_pool_size above a max_pool_size other than 0.
  [[nodiscard]] PoolOptions connection_pool_options(const HTTP::Params& params) const;
};

}  // namespace DB
