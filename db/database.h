// The entry into the database layer: drivers registered by URI scheme, a
// database opened from its URI with a pool of connections, and the query methods.
//
//   DB::register_driver<SQLite3::Driver>("sqlite3");
//   std::unique_ptr<DB::Database> db = DB::build_database("sqlite3://../harrowel.db");
//   auto name = db->query_one<std::string>("SELECT name FROM artists WHERE artistid = 231;");
//   db->exec("insert into artists values (?, ?)", {277, "Tobin Varellow"});
//   db->close();   // also done by the destructor
//
// The URI's query string holds the options (names compared exactly, the first
// value of a repeated name counts, unknown names ignored):
//   prepared_statements  "true" or "false" in any case     true
//   initial_pool_size    a decimal Int32                   1
//   max_pool_size        a decimal Int32, 0 for no limit   0
//   max_idle_pool_size   a decimal Int32                   1
//   checkout_timeout     seconds, as strtod reads them     5.0
//   retry_attempts       a decimal Int32                   1
//   retry_delay          seconds                           1.0
// Everything between the scheme and the query is the driver's (SQLite: the file
// name). A database may be used by several tasks; nothing here locks, and tasks
// switch only where the pool waits and the retry loop sleeps.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/driver.h"
#include "db/errors.h"
#include "db/pool.h"
#include "db/pool_statement.h"
#include "db/result_set.h"
#include "db/string_key_cache.h"
#include "db/value.h"
#include "platform/form/params.h"
#include "platform/uri/uri.h"

namespace DB {

// The query methods, for anything that turns SQL text into a database-level
// statement. Each may suspend the calling task where the pool waits or the retry
// loop sleeps, and passes on the failures of the run unchanged (driver errors,
// PoolTimeout, PoolRetryAttemptsExceeded) after closing what it opened.
class QueryMethods {
 public:
  // The statement that runs `sql`.
  virtual std::shared_ptr<PoolStatement> build(std::string_view sql) = 0;

  // An open result set, before its first row. The caller must close it; that
  // returns the connection to the pool.
  std::shared_ptr<ResultSet> query(std::string_view sql) { return build(sql)->query(); }
  std::shared_ptr<ResultSet> query(std::string_view sql, const ParameterValue& parameter) {
    return build(sql)->query(parameter);
  }

  // The first column of the only row, as `T`. Throws Error "no rows" or
  // "more than one row", or the typed-read mismatch.
  template <typename T>
  T query_one(std::string_view sql);

  // The first column of every row as `T`, in row order; empty without rows.
  template <typename T>
  std::vector<T> query_all(std::string_view sql);

  // The first column of the first row. Throws the plain Exception "no results".
  ColumnValue scalar(std::string_view sql) { return build(sql)->scalar(); }

  // Runs `sql` once with `parameters`.
  ExecResult exec(std::string_view sql, std::span<const ParameterValue> parameters = {}) {
    return build(sql)->exec(parameters);
  }
  ExecResult exec(std::string_view sql, std::initializer_list<ParameterValue> parameters) {
    return exec(sql, std::span<const ParameterValue>(parameters.begin(), parameters.size()));
  }

 protected:
  ~QueryMethods() = default;
};

class Database final : public QueryMethods {
 public:
  using ConnectionSetup = std::function<void(Connection&)>;

  // Reads the options of the URI's query (prepared_statements first, then the
  // pool options in their order) and opens the pool's initial connections.
  // Throws ArgumentError for a bad option, and the driver's failure when an
  // initial connection cannot be opened; the connections opened before it are
  // closed again.
  Database(std::unique_ptr<Driver> driver, URI uri);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { close(); }

  [[nodiscard]] bool prepared_statements() const noexcept { return prepared_statements_; }
  [[nodiscard]] Pool& pool() noexcept { return pool_; }
  [[nodiscard]] Driver& driver() const noexcept { return *driver_; }
  [[nodiscard]] const URI& uri() const noexcept { return uri_; }
  [[nodiscard]] const StringKeyCache<PoolPreparedStatement>& statement_cache() const noexcept {
    return statement_cache_;
  }
  // Runs on every connection that the pool opens, right after the driver opened it.
  void set_connection_setup(ConnectionSetup setup) { connection_setup_ = std::move(setup); }

  // The prepared statement of the cache when prepared_statements is on, else a
  // new unprepared one.
  std::shared_ptr<PoolStatement> build(std::string_view sql) override;
  // The cached statement for `sql`, made (and prepared on one connection) on a
  // miss. A failed prepare stores nothing, so the next use prepares again.
  std::shared_ptr<PoolPreparedStatement> fetch_or_build_prepared_statement(std::string_view sql);
  std::shared_ptr<PoolPreparedStatement> build_prepared_statement(std::string_view sql);
  std::shared_ptr<PoolUnpreparedStatement> build_unprepared_statement(std::string_view sql);

  // The pool's checkout_some, release and delete.
  Pool::Checkout checkout_some(std::span<const std::weak_ptr<Connection>> candidates) {
    return pool_.checkout_some(candidates);
  }
  void release(std::shared_ptr<Connection> connection) { pool_.release(std::move(connection)); }
  void release(Connection& connection) { pool_.release(connection); }
  void discard(const Connection& connection) { pool_.delete_(connection); }

  // Closes the cached statements in insertion order, then every connection of
  // the pool. Leaves the database without connections and statements.
  void close();

 private:
  Database(std::unique_ptr<Driver> driver, URI uri, const HTTP::Params& params);
  std::shared_ptr<Connection> build_connection();

  // Declared in the order of construction: the pool opens connections, which
  // read the driver and the URI.
  StringKeyCache<PoolPreparedStatement> statement_cache_;
  std::unique_ptr<Driver> driver_;
  URI uri_;
  bool prepared_statements_;
  ConnectionSetup connection_setup_;
  Pool pool_;
};

// Makes a new driver object of one driver class.
using DriverClass = std::unique_ptr<Driver> (*)();

// The process-wide map from URI scheme (compared exactly) to driver class,
// created empty on first use.
[[nodiscard]] std::map<std::string, DriverClass, std::less<>>& drivers();

// Stores `driver_class` under `name`, replacing an earlier one; returns it.
DriverClass register_driver(std::string_view name, DriverClass driver_class);
template <typename D>
DriverClass register_driver(std::string_view name) {
  return register_driver(name, [] { return std::unique_ptr<Driver>(std::make_unique<D>()); });
}

// Opens the database that `uri` names. Throws URI::Error for a text that is no
// URI, then as driver_class() and Database's constructor do.
[[nodiscard]] std::unique_ptr<Database> build_database(std::string_view uri);
[[nodiscard]] std::unique_ptr<Database> build_database(const URI& uri);

// A new driver of the class registered for the URI's scheme.
[[nodiscard]] std::unique_ptr<Driver> build_driver(const URI& uri);

// The class registered for `scheme`. Throws ArgumentError "no driver was
// registered for the schema \"x\", did you maybe forget to require the database
// driver?" (an absent scheme reads as empty).
[[nodiscard]] DriverClass driver_class(const std::optional<std::string>& scheme);

// The boolean option `name` of `params`: `fallback` when absent, else "true" or
// "false" in any case. Throws ArgumentError "invalid \"yes\" value for option \"name\"".
[[nodiscard]] bool fetch_bool(const HTTP::Params& params, std::string_view name, bool fallback);

template <typename T>
T QueryMethods::query_one(std::string_view sql) {
  std::shared_ptr<ResultSet> rows = query(sql);
  try {
    if (!rows->move_next()) throw Error("no rows");
    T value = rows->read<T>();
    if (rows->move_next()) throw Error("more than one row");
    rows->close();
    return value;
  } catch (...) {
    rows->close();
    throw;
  }
}

template <typename T>
std::vector<T> QueryMethods::query_all(std::string_view sql) {
  std::vector<T> values;
  std::shared_ptr<ResultSet> rows = query(sql);
  try {
    while (rows->move_next()) values.push_back(rows->read<T>());
  } catch (...) {
    rows->close();
    throw;
  }
  rows->close();
  return values;
}

}  // namespace DB
