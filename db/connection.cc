#include "db/connection.h"

#include "db/database.h"
#include "db/statement.h"

namespace DB {

std::shared_ptr<Statement> Connection::fetch_or_build_prepared_statement(std::string_view sql) {
  return statement_cache_.find_or_build(sql, [&] { return build_prepared_statement(sql); });
}

void Connection::release() {
  // A closed connection was removed from the pool; putting it back among the
  // idle ones would lend a dead connection to the next run.
  if (closed()) return;
  database_->release(*this);
}

void Connection::do_close() {
  for (const std::shared_ptr<Statement>& statement : statement_cache_) statement->close();
  closed_statements_.assign(statement_cache_.begin(), statement_cache_.end());
  statement_cache_.clear();
  database_->discard(*this);
}

}  // namespace DB
