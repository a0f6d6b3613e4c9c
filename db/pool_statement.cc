#include "db/pool_statement.h"

#include <algorithm>

#include "db/database.h"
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

void PoolPreparedStatement::clean_connections() {
  std::erase_if(prepared_on_, [](const std::weak_ptr<Connection>& reference) {
    std::shared_ptr<Connection> connection = reference.lock();
    return !connection || connection->closed();
  });
}

std::shared_ptr<Statement> PoolPreparedStatement::build_statement() {
  clean_connections();
  Pool::Checkout checkout = database().checkout_some(prepared_on_);
  if (!checkout.candidate) prepared_on_.push_back(checkout.connection);
  try {
    return checkout.connection->prepared().build(sql());
  } catch (...) {
    checkout.connection->release();
    throw;
  }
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
