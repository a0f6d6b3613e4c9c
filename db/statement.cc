/*
 * Wraps the driver's perform_query and perform_exec so that the connection goes back after each
 * run: through releasing_on_failure when it throws, through release_connection after exec, and
 * through the result set's close after a query.
 */
#include "db/statement.h"

#include "db/closing.h"
#include "db/connection.h"
#include "db/result_set.h"

namespace DB {

std::shared_ptr<ResultSet> Statement::query() { return perform_query_with_rescue({}); }

std::shared_ptr<ResultSet> Statement::query(const ParameterValue& parameter) {
  return perform_query_with_rescue(std::span<const ParameterValue>(&parameter, 1));
}

ExecResult Statement::exec(std::span<const ParameterValue> parameters) {
  return perform_exec_and_release(parameters);
}

ColumnValue Statement::scalar() {
  // The temporary pointer from query() lives until this statement ends, so the result set outlasts
  // the lambda.
  return closing(*query(), [](ResultSet& rows) {
    if (!rows.move_next()) throw Exception("no results");
    return rows.read();
  });
}

void Statement::release_connection() { connection_->release_from_statement(); }

std::shared_ptr<ResultSet> Statement::perform_query_with_rescue(
    std::span<const ParameterValue> parameters) {
  return releasing_on_failure(*connection_, [&] { return perform_query(parameters); });
}

ExecResult Statement::perform_exec_and_release(std::span<const ParameterValue> parameters) {
  ExecResult result = releasing_on_failure(*connection_, [&] { return perform_exec(parameters); });
  // A run that throws never gets here, so this covers only the successful one.
  release_connection();
  return result;
}

}  // namespace DB
