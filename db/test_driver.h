// Internal to db/ tests. A driver without a database behind it, whose
// connections can be refused and lost on demand, for the pool's retry loop and
// its bookkeeping. Each statement run yields one row holding 42. With `pause`
// set, its connects, runs and steps suspend the calling task as a networked
// driver's do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/result_set.h"
#include "db/statement.h"

namespace DBTest {

// What the driver's next calls do, and what it has done; reset by each test.
struct FlakyScript {
  int refusals = 0;                // build_connection calls that throw ConnectionRefused,
  int refusals_after = 0;          // once this many connections have been opened
  int refused_runs = 0;            // the next runs that throw ConnectionRefused
  int losses = 0;                  // the next runs that throw ConnectionLost
  std::function<void()> pause;     // called where a networked driver would wait
  std::function<bool()> lose_run;  // true: this run throws ConnectionLost
  std::function<void(const DB::Connection&)> on_run;  // at the start of every run
  int runs = 0;
  int connection_attempts = 0;
  int opened = 0;
  int closed = 0;

  static FlakyScript& INSTANCE() {
    static FlakyScript script;
    return script;
  }
};

class FlakyResultSet final : public DB::ResultSet {
 public:
  explicit FlakyResultSet(std::shared_ptr<DB::Statement> statement)
      : DB::ResultSet(std::move(statement)) {}
  ~FlakyResultSet() override { close(); }
  using DB::ResultSet::read;
  bool move_next() override {
    check_open();
    if (FlakyScript::INSTANCE().pause) FlakyScript::INSTANCE().pause();
    check_open();
    return rows_left_-- > 0;
  }
  DB::ColumnValue read() override {
    check_open();
    return int64_t{42};
  }
  std::string column_name(int32_t) override {
    check_open();
    return "value";
  }
  std::string_view class_name() const noexcept override { return "DBTest::FlakyResultSet"; }

 private:
  int rows_left_ = 1;
};

class FlakyStatement final : public DB::Statement {
 public:
  explicit FlakyStatement(DB::Connection& connection) : DB::Statement(connection) {}
  ~FlakyStatement() override { close(); }
  std::shared_ptr<DB::ResultSet> perform_query(std::span<const DB::ParameterValue>) override {
    lose_on_demand();
    return std::make_shared<FlakyResultSet>(shared_from_this());
  }
  DB::ExecResult perform_exec(std::span<const DB::ParameterValue>) override {
    lose_on_demand();
    return {1, 1};
  }

 private:
  void lose_on_demand() {
    FlakyScript& script = FlakyScript::INSTANCE();
    ++script.runs;
    if (script.on_run) script.on_run(connection());
    if (script.pause) script.pause();
    if (script.lose_run && script.lose_run()) {
      throw DB::ConnectionLost(connection().shared_from_this());
    }
    if (script.refused_runs > 0) {
      --script.refused_runs;
      throw DB::ConnectionRefused();
    }
    if (script.losses == 0) return;
    --script.losses;
    throw DB::ConnectionLost(connection().shared_from_this());
  }
};

class FlakyConnection final : public DB::Connection {
 public:
  explicit FlakyConnection(DB::Database& database) : DB::Connection(database) {}
  ~FlakyConnection() override { close(); }
  std::shared_ptr<DB::Statement> build_prepared_statement(std::string_view) override {
    return std::make_shared<FlakyStatement>(*this);
  }
  std::shared_ptr<DB::Statement> build_unprepared_statement(std::string_view) override {
    return std::make_shared<FlakyStatement>(*this);
  }

 protected:
  void do_close() override {
    DB::Connection::do_close();
    ++FlakyScript::INSTANCE().closed;
  }
};

class FlakyDriver final : public DB::Driver {
 public:
  std::shared_ptr<DB::Connection> build_connection(DB::Database& database) override {
    FlakyScript& script = FlakyScript::INSTANCE();
    ++script.connection_attempts;
    if (script.pause) script.pause();
    if (script.refusals > 0 && script.opened >= script.refusals_after) {
      --script.refusals;
      throw DB::ConnectionRefused();
    }
    ++script.opened;
    return std::make_shared<FlakyConnection>(database);
  }
};

// Registers the driver under "flaky" and resets its script.
inline FlakyScript& use_flaky_driver() {
  DB::register_driver<FlakyDriver>("flaky");
  return FlakyScript::INSTANCE() = FlakyScript{};
}

}  // namespace DBTest
