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
// A pool size or attempt count below 0, a time that is negative, infinite or NaN,
// and an initial_pool_size above a max_pool_size other than 0 are refused.
// Everything between the scheme and the query is the driver's (SQLite: the file
// name; ":memory:" gives each pooled connection a database of its own). A
// database may be used by several tasks; nothing here locks, and tasks switch
// only where the pool waits, the retry loop sleeps and a driver waits.
//
// Limits: the database keeps one statement per SQL text, and each connection one
// driver statement per text (about 2.3 KiB each with SQLite), until close(): a
// program that builds its SQL texts from values grows without bound.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/closing.h"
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
  std::shared_ptr<ResultSet> query(std::string_view sql) {
    return with_statement(sql, [](PoolStatement& statement) { return statement.query(); });
  }
  std::shared_ptr<ResultSet> query(std::string_view sql, const ParameterValue& parameter) {
    return with_statement(sql,
                          [&](PoolStatement& statement) { return statement.query(parameter); });
  }

  // The first column of the only row, as `T`. Throws Error "no rows" or
  // "more than one row", or the typed-read mismatch.
  template <typename T>
  T query_one(std::string_view sql);

  // The first column of every row as `T`, in row order; empty without rows.
  template <typename T>
  std::vector<T> query_all(std::string_view sql);

  // The first column of the first row. Throws the plain Exception "no results".
  ColumnValue scalar(std::string_view sql) {
    return with_statement(sql, [](PoolStatement& statement) { return statement.scalar(); });
  }

  // Runs `sql` once with `parameters`.
  ExecResult exec(std::string_view sql, std::span<const ParameterValue> parameters = {}) {
    return with_statement(sql,
                          [&](PoolStatement& statement) { return statement.exec(parameters); });
  }
  ExecResult exec(std::string_view sql, std::initializer_list<ParameterValue> parameters) {
    return exec(sql, std::span<const ParameterValue>(parameters.begin(), parameters.size()));
  }

 protected:
  ~QueryMethods() = default;

  // The statement that runs `sql` when something else keeps it alive until the
  // run that starts at once has ended (a cache), so that the run need not share
  // it; else null, and build() makes one.
  virtual PoolStatement* kept_statement(std::string_view sql) = 0;

 private:
  template <typename Run>
  std::invoke_result_t<Run&, PoolStatement&> with_statement(std::string_view sql, Run&& run) {
    if (PoolStatement* kept = kept_statement(sql)) return run(*kept);
    return run(*build(sql));
  }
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
  // Closes the database; statements kept elsewhere then raise Error "Database is
  // closed". Suspends the calling task until the runs that other tasks have in
  // progress on it have ended (a waiting checkout ends at once, with that error).
  ~Database();

  // Counts one run in progress for its whole length, so that the database is not
  // destroyed under it.
  class Run {
   public:
    explicit Run(Database& database) noexcept : database_(database) { ++database_.runs_; }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
      if (--database_.runs_ == 0 && database_.destroying_) [[unlikely]]
        database_.drained_.send(std::monostate{});
    }

   private:
    Database& database_;
  };

  // What a database-level statement refers to its database by: null once the
  // database is destroyed.
  [[nodiscard]] const std::shared_ptr<Database*>& self() const noexcept { return self_; }

  [[nodiscard]] bool prepared_statements() const noexcept { return prepared_statements_; }
  [[nodiscard]] Pool& pool() noexcept { return pool_; }
  [[nodiscard]] Driver& driver() const noexcept { return *driver_; }
  [[nodiscard]] const URI& uri() const noexcept { return uri_; }
  [[nodiscard]] const StringKeyCache<PoolPreparedStatement>& statement_cache() const noexcept {
    return statement_cache_;
  }
  // Runs `setup` on every connection that the pool opens, right after the driver
  // opened it and before the pool lends it; the idle connections opened before
  // (the initial ones) get it now. A connection in its set-up stays out of the
  // idle list, also when the set-up runs a statement on it. A failing set-up
  // passes on, with its connection closed.
  void set_connection_setup(ConnectionSetup setup);

  // The prepared statement of the cache when prepared_statements is on, else a
  // new unprepared one.
  std::shared_ptr<PoolStatement> build(std::string_view sql) override;
  // The cached statement for `sql`, made (and prepared on one connection) on a
  // miss. A failed prepare stores nothing, so the next use prepares again.
  std::shared_ptr<PoolPreparedStatement> fetch_or_build_prepared_statement(std::string_view sql);
  std::shared_ptr<PoolPreparedStatement> build_prepared_statement(std::string_view sql);
  std::shared_ptr<PoolUnpreparedStatement> build_unprepared_statement(std::string_view sql);

  // The cached statement when prepared_statements is on. Statements that close()
  // drops while runs are in progress stay in memory until none is.
  PoolStatement* kept_statement(std::string_view sql) override;

  // The pool's checkout_some, release and delete.
  Pool::Checkout checkout_some(const std::vector<std::weak_ptr<Connection>>& candidates) {
    return pool_.checkout_some(candidates);
  }
  // A connection in its set-up is not the pool's yet: its release does nothing.
  void release(std::shared_ptr<Connection> connection) {
    if (in_setup(*connection)) return;
    pool_.release(std::move(connection));
  }
  void release(Connection& connection) {
    if (in_setup(connection)) return;
    pool_.release(connection);
  }
  void discard(const Connection& connection) { pool_.delete_(connection); }

  // Closes the cached statements in insertion order, then every connection of
  // the pool. Leaves the database without connections and statements.
  void close();

 private:
  Database(std::unique_ptr<Driver> driver, URI uri, const HTTP::Params& params);
  std::shared_ptr<Connection> build_connection();
  void set_up(Connection& connection);
  [[nodiscard]] bool in_setup(const Connection& connection) const noexcept {
    return !setting_up_.empty() &&
           std::find(setting_up_.begin(), setting_up_.end(), &connection) != setting_up_.end();
  }

  // Declared in the order of construction: the pool opens connections, which
  // read the driver and the URI.
  StringKeyCache<PoolPreparedStatement> statement_cache_;
  std::unique_ptr<Driver> driver_;
  URI uri_;
  bool prepared_statements_;
  ConnectionSetup connection_setup_;
  std::vector<const Connection*> setting_up_;  // connections whose set-up runs now
  std::vector<std::shared_ptr<PoolPreparedStatement>> closed_statements_;
  std::shared_ptr<Database*> self_ = std::make_shared<Database*>(this);
  int32_t runs_ = 0;         // runs in progress (Run)
  bool destroying_ = false;  // the destructor waits for runs_ to reach 0
  Fiber::Channel<std::monostate> drained_;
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
  return closing(*query(sql), [](ResultSet& rows) {
    if (!rows.move_next()) throw Error("no rows");
    T value = rows.read<T>();
    if (rows.move_next()) throw Error("more than one row");
    return value;
  });
}

template <typename T>
std::vector<T> QueryMethods::query_all(std::string_view sql) {
  return closing(*query(sql), [](ResultSet& rows) {
    std::vector<T> values;
    while (rows.move_next()) values.push_back(rows.read<T>());
    return values;
  });
}

}  // namespace DB
