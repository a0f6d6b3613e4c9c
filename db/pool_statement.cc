#include "db/pool_statement.h"

#include <algorithm>

#include "db/closing.h"
#include "db/database.h"
#include "db/pool.h"
#include "db/statement.h"

namespace DB {

PoolStatement::PoolStatement(Database& database, std::string_view sql)
    : database_(database.self()), sql_(sql) {}

void PoolStatement::throw_closed() { throw Error("Database is closed"); }

template <typename Operation>
auto PoolStatement::run(Operation&& operation) {
  Database& open = database();
  Database::Run counted(open);
  return open.pool().run_with_retries([&] {
    Built built = build_statement();
    return operation(*built.statement);
  });
}

std::shared_ptr<ResultSet> PoolStatement::query() {
  return run([](Statement& statement) { return statement.query(); });
}

std::shared_ptr<ResultSet> PoolStatement::query(const ParameterValue& parameter) {
  return run([&](Statement& statement) { return statement.query(parameter); });
}

ColumnValue PoolStatement::scalar() {
  return run([](Statement& statement) { return statement.scalar(); });
}

ExecResult PoolStatement::exec(std::span<const ParameterValue> parameters) {
  return run([&](Statement& statement) { return statement.exec(parameters); });
}

PoolPreparedStatement::PoolPreparedStatement(Database& database, std::string_view sql)
    : PoolStatement(database, sql) {
  set_lifetime(*this);
  database.pool().run_with_retries([&] { build_statement().statement->release_connection(); });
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

PoolStatement::Built PoolPreparedStatement::build_statement() {
  Database& open = database();  // closed during a wait or a sleep of the retry loop
  drop_stale_connections();
  Pool::Checkout checkout = open.checkout_some(prepared_on_);
  if (!checkout.candidate) prepared_on_.push_back(checkout.connection);
  // An open connection keeps the statement of a text until it closes, so the
  // one found last on this very connection is still the one in its cache.
  if (last_statement_ && same_owner(last_connection_, checkout.connection) &&
      !checkout.connection->closed()) {
    return {std::move(checkout.connection), last_statement_.get()};
  }
  Statement* statement = releasing_on_failure(
      *checkout.connection, [&] { return statement_on(checkout.connection).get(); });
  return {std::move(checkout.connection), statement};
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

PoolStatement::Built PoolUnpreparedStatement::build_statement() {
  std::shared_ptr<Connection> connection = database().pool().checkout();
  std::shared_ptr<Statement> statement =
      releasing_on_failure(*connection, [&] { return connection->unprepared().build(sql()); });
  Statement* raw = statement.get();
  return {std::move(connection), raw, std::move(statement)};
}

}  // namespace DB
