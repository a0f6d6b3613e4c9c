#include "db/pool_statement.h"

#include <algorithm>

#include "db/database.h"
#include "db/pool.h"
#include "db/statement.h"

namespace DB {

std::shared_ptr<ResultSet> PoolStatement::query() {
  return database_->pool().run_with_retries([&] { return build_statement()->query(); });
}

std::shared_ptr<ResultSet> PoolStatement::query(const ParameterValue& parameter) {
  return database_->pool().run_with_retries([&] { return build_statement()->query(parameter); });
}

ColumnValue PoolStatement::scalar() {
  return database_->pool().run_with_retries([&] { return build_statement()->scalar(); });
}

ExecResult PoolStatement::exec(std::span<const ParameterValue> parameters) {
  return database_->pool().run_with_retries([&] { return build_statement()->exec(parameters); });
}

PoolPreparedStatement::PoolPreparedStatement(Database& database, std::string_view sql)
    : PoolStatement(database, sql) {
  database.pool().run_with_retries([&] { build_statement()->release_connection(); });
}

// Every attempt runs it first; inlined there, the usual "nothing stale" costs
// a few comparisons.
[[gnu::always_inline]] inline void PoolPreparedStatement::drop_stale_connections() {
  auto stale = [&](const std::weak_ptr<Connection>& reference) {
    if (reference.expired()) return true;
    // The last statement's connection is the one this reference names, and
    // it is alive: ask it directly instead of locking the reference.
    if (last_statement_ && same_owner(reference, last_connection_)) {
      return last_statement_->connection().closed();
    }
    std::shared_ptr<Connection> connection = reference.lock();
    return !connection || connection->closed();
  };
  // Usually nothing is stale: find that out in a plain loop, without the
  // erase machinery.
  auto first = prepared_on_.begin();
  while (first != prepared_on_.end() && !stale(*first)) ++first;
  if (first == prepared_on_.end()) return;
  prepared_on_.erase(std::remove_if(first, prepared_on_.end(), stale), prepared_on_.end());
}

void PoolPreparedStatement::clean_connections() { drop_stale_connections(); }

std::shared_ptr<Statement> PoolPreparedStatement::build_statement() {
  drop_stale_connections();
  Pool::Checkout checkout = database().checkout_some(prepared_on_);
  if (!checkout.candidate) prepared_on_.push_back(checkout.connection);
  // An open connection keeps the statement of a text until it closes, so the
  // one found last on this very connection is still the one in its cache.
  if (last_statement_ && same_owner(last_connection_, checkout.connection) &&
      !checkout.connection->closed()) {
    return last_statement_;
  }
  try {
    return statement_on(checkout.connection);
  } catch (...) {
    checkout.connection->release();
    throw;
  }
}

std::shared_ptr<Statement> PoolPreparedStatement::statement_on(
    const std::shared_ptr<Connection>& connection) {
  std::shared_ptr<Statement> statement = connection->prepared().build(sql());
  last_connection_ = connection;
  last_statement_ = statement;
  return statement;
}

void PoolPreparedStatement::do_close() {
  prepared_on_.clear();
  last_connection_.reset();
  last_statement_.reset();
}

std::shared_ptr<Statement> PoolUnpreparedStatement::build_statement() {
  std::shared_ptr<Connection> connection = database().pool().checkout();
  try {
    return connection->unprepared().build(sql());
  } catch (...) {
    connection->release();
    throw;
  }
}

}  // namespace DB
