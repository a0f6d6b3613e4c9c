/*
 * Wraps a driver's runs so that the connection goes back to the pool: right after an exec or a
 * failed run, otherwise when the result set closes. scalar() builds on query(), which has already
 * released the connection if the run itself fails. Its own handler therefore covers only failures
 * after that.
 */
#include "db/statement.h"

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
  std::shared_ptr<ResultSet> rows = query();
  try {
    if (!rows->move_next()) throw Exception("no results");
    ColumnValue value = rows->read();
    rows->close();
    return value;
  } catch (...) {
    rows->close();
    throw;
  }
}

void Statement::release_connection() { connection_->release_from_statement(); }

std::shared_ptr<ResultSet> Statement::perform_query_with_rescue(
    std::span<const ParameterValue> parameters) {
  try {
    return perform_query(parameters);
  } catch (...) {
    release_connection();
    throw;
  }
}

ExecResult Statement::perform_exec_and_release(std::span<const ParameterValue> parameters) {
  ExecResult result{};
  try {
    result = perform_exec(parameters);
  } catch (...) {
    release_connection();
    throw;
  }
  // Kept outside the try block: a release that threw inside it would be repeated by the handler.
  release_connection();
  return result;
}

}  // namespace DB
