// Database-level statements: one SQL text run on whichever pooled connection
// the pool gives, each attempt through the pool's retry loop. DB::Database#build
// makes them; the query methods run them.
//
//   std::shared_ptr<DB::PoolStatement> statement = db.build(sql);
//   std::shared_ptr<DB::ResultSet> rows = statement->query();
//
// A prepared one (one per database and SQL text) remembers, by weak reference,
// the connections on which its text is prepared and prefers them; an unprepared
// one is made for one run and builds a fresh driver statement.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/disposable.h"
#include "db/value.h"

namespace DB {

class Connection;
class Database;
class ResultSet;
class Statement;

class PoolStatement {
 public:
  PoolStatement(const PoolStatement&) = delete;
  PoolStatement& operator=(const PoolStatement&) = delete;
  virtual ~PoolStatement() = default;

  // The owning database. Throws Error "Database is closed" once it is destroyed,
  // and for a prepared statement once it is closed.
  [[nodiscard]] Database& database() const {
    Database* database = *database_;
    if (database == nullptr || (lifetime_ != nullptr && lifetime_->closed())) [[unlikely]]
      throw_closed();
    return *database;
  }
  [[nodiscard]] const std::string& sql() const noexcept { return sql_; }

  // Each runs build_statement() and then the driver statement's operation of the
  // same name inside the pool's retry loop, so a failed attempt builds again.
  // They suspend the calling task where the pool waits or the retry loop sleeps.
  // A statement whose database was closed raises Error "Database is closed".
  std::shared_ptr<ResultSet> query();
  std::shared_ptr<ResultSet> query(const ParameterValue& parameter);
  ColumnValue scalar();
  ExecResult exec(std::span<const ParameterValue> parameters);

 protected:
  PoolStatement(Database& database, std::string_view sql);
  // A statement with a closed flag of its own may no longer run once it is set.
  void set_lifetime(const Disposable& lifetime) noexcept { lifetime_ = &lifetime; }
  // A driver statement and the connection checked out for it, held for the
  // attempt: while a driver waits, another task may close the connection, which
  // would free it. A connection keeps its statements in memory, closed ones too;
  // a statement that no connection keeps is owned here.
  struct Built {
    std::shared_ptr<Connection> connection;
    Statement* statement;
    std::shared_ptr<Statement> owned = nullptr;
  };
  // A driver statement on a connection checked out for this attempt.
  virtual Built build_statement() = 0;

 private:
  template <typename Operation>
  auto run(Operation&& operation);

  [[noreturn]] static void throw_closed();

  std::shared_ptr<Database*> database_;  // null once the database is destroyed
  const Disposable* lifetime_ = nullptr;
  std::string sql_;
};

class PoolPreparedStatement final : public PoolStatement, public Disposable {
 public:
  // Prepares `sql` at once on one connection, which goes straight back to the
  // pool. A prepare failure passes on (with that connection returned).
  PoolPreparedStatement(Database& database, std::string_view sql);

  // The connections on which the text was prepared, in the order they were added.
  [[nodiscard]] const std::vector<std::weak_ptr<Connection>>& prepared_on() const noexcept {
    return prepared_on_;
  }
  // Drops every reference whose connection is gone or closed.
  void clean_connections();

 protected:
  // Prefers an idle connection on which the text is prepared. When the prepare
  // fails, the connection goes back to the pool before the failure passes on.
  Built build_statement() override;
  // Forgets the connections; their driver statements close with them.
  void do_close() override;

 private:
  void drop_stale_connections();
  // The driver statement of the text on `connection`, from its cache, which
  // becomes the one remembered.
  std::shared_ptr<Statement> statement_on(const std::shared_ptr<Connection>& connection);

  std::vector<std::weak_ptr<Connection>> prepared_on_;
  // The connection and statement of the last build, which a loop over one
  // connection meets again and again.
  std::weak_ptr<Connection> last_connection_;
  std::shared_ptr<Statement> last_statement_;
};

class PoolUnpreparedStatement final : public PoolStatement {
 public:
  PoolUnpreparedStatement(Database& database, std::string_view sql)
      : PoolStatement(database, sql) {}

 protected:
  // A fresh driver statement on a checked-out connection. When the driver
  // refuses it, the connection goes back to the pool before the failure passes on.
  Built build_statement() override;
};

}  // namespace DB
