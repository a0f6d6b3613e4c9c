/*
 * Turns a database URI into a driver and a pooled database, and lends out the statements that run
 * on it. The URI's scheme picks the driver from the registry and its query fills the options; the
 * pool then opens connections through build_connection(), which sets each one up first. Tasks
 * share the statement cache, the set-up list and the count of runs without locks. That count tells
 * close() to keep dropped statements in memory and the destructor to wait.
 */
#include "db/database.h"

#include <cctype>

namespace DB {

namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// `uri` is copied, not moved: the same call also reads its query, and the order in which arguments
// are evaluated is unspecified.
Database::Database(std::unique_ptr<Driver> driver, URI uri)
    : Database(std::move(driver), uri, HTTP::Params::parse(uri.query().value_or(""))) {}

// The no-op set-up must be in place before pool_, whose construction opens the initial connections
// through set_up(); calling an empty std::function would throw.
Database::Database(std::unique_ptr<Driver> driver, URI uri, const HTTP::Params& params)
    : driver_(std::move(driver)),
      uri_(std::move(uri)),
      prepared_statements_(fetch_bool(params, "prepared_statements", true)),
      connection_setup_([](Connection&) {}),
      pool_(driver_->connection_pool_options(params), [this] { return build_connection(); }) {}

Database::~Database() {
  *self_ = nullptr;
  close();
  if (runs_ == 0) return;
  // Set only now: a last run that ended during close() sent nothing, and the check above has
  // returned for it. Nothing switches tasks between here and receive().
  destroying_ = true;
  drained_.receive();
}

std::shared_ptr<Connection> Database::build_connection() {
  std::shared_ptr<Connection> connection = driver_->build_connection(*this);
  set_up(*connection);
  return connection;
}

void Database::set_up(Connection& connection) {
  // A set-up that runs a statement gives the connection back at its end; the
  // pool must not lend it before the set-up is over.
  setting_up_.push_back(&connection);
  // Needed on both paths: a leftover address would make release() ignore that connection for good.
  auto done = [&] { std::erase(setting_up_, &connection); };
  try {
    connection_setup_(connection);
  } catch (...) {
    done();
    throw;
  }
  done();
}

void Database::set_connection_setup(ConnectionSetup setup) {
  connection_setup_ = std::move(setup);
  // The connections opened before there was a set-up get it before they are lent.
  pool_.with_each_idle([this](Connection& connection) { set_up(connection); });
}

std::shared_ptr<PoolStatement> Database::build(std::string_view sql) {
  if (prepared_statements_) return fetch_or_build_prepared_statement(sql);
  return build_unprepared_statement(sql);
}

std::shared_ptr<PoolPreparedStatement> Database::fetch_or_build_prepared_statement(
    std::string_view sql) {
  Run run(*this);  // the first prepare may wait, and the cache is written after it
  return statement_cache_.find_or_build(sql, [&] { return build_prepared_statement(sql); });
}

PoolStatement* Database::kept_statement(std::string_view sql) {
  if (!prepared_statements_) return nullptr;
  // Tested before `run` raises the count, after which it could not be 0.
  if (runs_ == 0 && !closed_statements_.empty()) closed_statements_.clear();
  Run run(*this);
  // The cache keeps ownership, so the caller must start its run before another task can close().
  return statement_cache_.find_or_build(sql, [&] { return build_prepared_statement(sql); }).get();
}

std::shared_ptr<PoolPreparedStatement> Database::build_prepared_statement(std::string_view sql) {
  return std::make_shared<PoolPreparedStatement>(*this, sql);
}

std::shared_ptr<PoolUnpreparedStatement> Database::build_unprepared_statement(
    std::string_view sql) {
  return std::make_shared<PoolUnpreparedStatement>(*this, sql);
}

void Database::close() {
  for (const std::shared_ptr<PoolPreparedStatement>& statement : statement_cache_) {
    statement->close();
  }
  // A run in progress may be inside one of them, without sharing it.
  if (runs_ > 0)
    closed_statements_.insert(closed_statements_.end(), statement_cache_.begin(),
                              statement_cache_.end());
  statement_cache_.clear();
  pool_.close();
}

std::map<std::string, DriverClass, std::less<>>& drivers() {
  // A local static exists from the first call on, so static initialisers in other files may
  // register drivers in whatever order they run.
  static std::map<std::string, DriverClass, std::less<>> registry;
  return registry;
}

DriverClass register_driver(std::string_view name, DriverClass driver_class) {
  drivers().insert_or_assign(std::string(name), driver_class);
  return driver_class;
}

std::unique_ptr<Database> build_database(std::string_view uri) {
  return build_database(URI::parse(uri));
}

std::unique_ptr<Database> build_database(const URI& uri) {
  return std::make_unique<Database>(build_driver(uri), uri);
}

std::unique_ptr<Driver> build_driver(const URI& uri) { return driver_class(uri.scheme())(); }

DriverClass driver_class(const std::optional<std::string>& scheme) {
  std::string_view name = scheme ? std::string_view(*scheme) : std::string_view();
  auto found = drivers().find(name);
  if (found == drivers().end()) {
    throw ArgumentError("no driver was registered for the schema \"" + std::string(name) +
                        "\", did you maybe forget to require the database driver?");
  }
  return found->second;
}

bool fetch_bool(const HTTP::Params& params, std::string_view name, bool fallback) {
  std::optional<std::string_view> value = params.find(name);
  if (!value) return fallback;
  std::string lower = lowercase(*value);
  if (lower == "true") return true;
  if (lower == "false") return false;
  // Quotes the value as given, not in lower case: "Yes" is reported as "Yes". A present but empty
  // value is refused too.
  throw ArgumentError("invalid \"" + std::string(*value) + "\" value for option \"" +
                      std::string(name) + "\"");
}

}  // namespace DB
