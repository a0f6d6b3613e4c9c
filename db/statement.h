// The layer's side of a driver statement: runs that give their connection back
// to the pool when they no longer need it. A driver derives its statement class
// from DB::Statement and implements perform_query and perform_exec:
//
//   std::shared_ptr<DB::ResultSet> rows = statement->query(DB::ParameterValue(int64_t{7}));
//   DB::ExecResult result = statement->exec(parameters);   // connection back already
//
// A statement belongs to the connection that built it (the connection's cache
// owns it) and is run only by the task that holds that connection.
#pragma once

#include <memory>
#include <span>

#include "db/disposable.h"
#include "db/value.h"

namespace DB {

class Connection;
class ResultSet;

class Statement : public Disposable, public std::enable_shared_from_this<Statement> {
 public:
  [[nodiscard]] Connection& connection() const noexcept { return *connection_; }

  // Binds `parameters` from position 1, runs the statement and returns a result
  // set positioned before the first row.
  virtual std::shared_ptr<ResultSet> perform_query(std::span<const ParameterValue> parameters) = 0;
  // Binds `parameters` from position 1 and runs the statement once.
  virtual ExecResult perform_exec(std::span<const ParameterValue> parameters) = 0;

  // A result set over a run without parameters / with one. The connection goes
  // back to the pool when the result set closes, or at once when the run fails,
  // before the failure passes on.
  std::shared_ptr<ResultSet> query();
  std::shared_ptr<ResultSet> query(const ParameterValue& parameter);
  // Runs the statement once; the connection goes back to the pool whether the
  // run succeeded or failed. May suspend the calling task (see Connection::release).
  ExecResult exec(std::span<const ParameterValue> parameters);
  // The first column of the first row of a run without parameters. Throws the
  // plain Exception "no results" when there is no row. The result set is closed
  // on every path, so the connection is back in the pool.
  ColumnValue scalar();

  void release_connection();

 protected:
  explicit Statement(Connection& connection) : connection_(&connection) {}
  // Closing a statement only marks it closed; a driver may release its handle here.
  void do_close() override {}

 private:
  std::shared_ptr<ResultSet> perform_query_with_rescue(std::span<const ParameterValue> parameters);
  ExecResult perform_exec_and_release(std::span<const ParameterValue> parameters);

  Connection* connection_;
};

}  // namespace DB
