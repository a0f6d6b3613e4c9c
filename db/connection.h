// The layer's side of a driver connection: its cache of driver statements, the
// way back to the pool, and the layer's part of closing. A driver derives its
// connection class from DB::Connection and implements the two builds:
//
//   std::shared_ptr<DB::Statement> statement = connection->prepared().build(sql);
//   ... run it; the run hands the connection back with release_from_statement()
//   connection->close();   // closes the cached statements, leaves the pool
//
// A connection is shared (std::shared_ptr) and used by one task at a time, the
// one that checked it out. It refers to its database without owning it: the
// database's pool owns the connection.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "db/disposable.h"
#include "db/string_key_cache.h"

namespace DB {

class Database;
class Statement;

// The two ways a session turns SQL text into a driver statement.
class SessionMethods {
 public:
  // Builds statements that the connection prepares once per SQL text and keeps.
  class PreparedQuery {
   public:
    explicit PreparedQuery(SessionMethods& session) : session_(&session) {}
    [[nodiscard]] std::shared_ptr<Statement> build(std::string_view sql) const {
      return session_->fetch_or_build_prepared_statement(sql);
    }

   private:
    SessionMethods* session_;
  };

  // Builds a fresh statement for each run, kept by nobody.
  class UnpreparedQuery {
   public:
    explicit UnpreparedQuery(SessionMethods& session) : session_(&session) {}
    [[nodiscard]] std::shared_ptr<Statement> build(std::string_view sql) const {
      return session_->build_unprepared_statement(sql);
    }

   private:
    SessionMethods* session_;
  };

  [[nodiscard]] PreparedQuery prepared() { return PreparedQuery(*this); }
  [[nodiscard]] UnpreparedQuery unprepared() { return UnpreparedQuery(*this); }

  // The statement kept for `sql`, prepared on a miss. A failed prepare keeps nothing.
  virtual std::shared_ptr<Statement> fetch_or_build_prepared_statement(std::string_view sql) = 0;
  // A new statement for one run of `sql`.
  virtual std::shared_ptr<Statement> build_unprepared_statement(std::string_view sql) = 0;

 protected:
  SessionMethods() = default;
  ~SessionMethods() = default;
};

class Connection : public Disposable,
                   public SessionMethods,
                   public std::enable_shared_from_this<Connection> {
 public:
  [[nodiscard]] Database& database() const noexcept { return *database_; }
  [[nodiscard]] const StringKeyCache<Statement>& statement_cache() const noexcept {
    return statement_cache_;
  }

  // A new driver statement prepared on this connection. Called only when the
  // cache holds nothing for `sql`; a prepare failure (missing table, syntax
  // error) passes to the caller.
  virtual std::shared_ptr<Statement> build_prepared_statement(std::string_view sql) = 0;

  std::shared_ptr<Statement> fetch_or_build_prepared_statement(std::string_view sql) final;

  // Hands the connection back to its database's pool. May suspend the calling
  // task: a task waiting for a connection takes this one and runs first. A closed
  // connection has already left the pool and is not handed back.
  void release();
  // What a driver statement calls when its run no longer needs the connection.
  void release_from_statement() { release(); }

 protected:
  explicit Connection(Database& database) : database_(&database) {}

  // The layer's part of closing, which a driver's do_close() runs first: closes
  // every cached statement in insertion order, empties the cache and removes the
  // connection from the pool's lists.
  void do_close() override;

 private:
  StringKeyCache<Statement> statement_cache_;
  // The statements closed with the connection stay in memory as long as it
  // does: a run that holds the connection may still be inside one of them.
  std::vector<std::shared_ptr<Statement>> closed_statements_;
  Database* database_;
};

}  // namespace DB
