// The database layer against SQLite's C interface in the same run, on one file
// of 100 000 artists: an ordered scan reading both columns, 100 000 point
// queries by id, and 10 000 inserts in one transaction. Each pair does the same
// SQLite work and builds the same values (the id and the name as std::string),
// so the difference is the layer's own cost. Both sides commit without waiting
// for the disk (synchronous=OFF), whose time would only add noise to the ratio.
// The counter "allocs/row" counts heap allocations per row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/allocation_count.h"
#include "db/database.h"
#include "sqlite3/driver.h"

namespace {

// Three raw and layer pairs share one file, which fixture() builds on first use. Each benchmark
// opens its own connection, through RawDatabase or open_layer(), before its loop, so neither
// building the file nor connecting is timed. It notes Bench::allocations() just before the loop
// and hands the difference to count_rows() after it. The insert benchmarks delete their rows in
// each iteration, which leaves ids 1 to ARTISTS for whatever runs next.
constexpr int ARTISTS = 100'000;
constexpr int INSERTS = 10'000;
constexpr const char* SCAN = "SELECT artistid, name FROM artists ORDER BY artistid;";
constexpr const char* POINT = "SELECT name FROM artists WHERE artistid = ?;";
constexpr const char* INSERT = "INSERT INTO artists VALUES (?, ?);";

// DONE and ROW pass as well as OK, so the result of sqlite3_step can go straight in.
void check(int code, sqlite3* handle) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(handle));
  }
}

// Returns the length without the closing NUL, as the bind calls want it: 13 for "Artist 100001".
// The longest int takes 11 characters, 18 with the prefix, so 32 bytes are enough.
int artist_name(char (&buffer)[32], int id) {
  return std::snprintf(buffer, sizeof buffer, "Artist %d", id);
}

// The fixture file, made once per process in a temporary folder removed at exit.
const std::string& fixture() {
  static const std::string path = [] {
    const char* base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/db_bench_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own buffer, and folder holds
    // the real name afterwards.
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::atexit(
        [] { std::filesystem::remove_all(std::filesystem::path(fixture()).parent_path()); });
    std::string file = folder + "/artists.db";
    sqlite3* handle = nullptr;
    check(sqlite3_open(file.c_str(), &handle), handle);
    // The BEGIN puts all 100 000 inserts into one transaction; without it SQLite would commit each
    // row by itself.
    check(sqlite3_exec(handle,
                       "CREATE TABLE artists (artistid INTEGER PRIMARY KEY, name TEXT); BEGIN;",
                       nullptr, nullptr, nullptr),
          handle);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(handle, INSERT, -1, &insert, nullptr), handle);
    for (int id = 1; id <= ARTISTS; ++id) {
      char name[32];
      int size = artist_name(name, id);
      // The reset comes before the binds because SQLite refuses to bind to a statement that was
      // stepped and not reset. SQLITE_STATIC makes it keep the pointer to name without a copy, so
      // the step must run while that buffer is alive.
      sqlite3_reset(insert);
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, name, size, SQLITE_STATIC);
      check(sqlite3_step(insert), handle);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr), handle);
    sqlite3_close(handle);
    return file;
  }();
  return path;
}

struct RawDatabase {
  RawDatabase() {
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of giving a new, empty database.
    check(sqlite3_open_v2(fixture().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), handle);
    exec("PRAGMA synchronous=OFF;");
  }
  ~RawDatabase() { sqlite3_close_v2(handle); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr), handle);
    return statement;
  }
  void exec(const char* sql) {
    check(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), handle);
  }
  sqlite3* handle = nullptr;
};

std::unique_ptr<DB::Database> open_layer() {
  DB::register_driver<SQLite3::Driver>("sqlite3");
  auto db = DB::build_database("sqlite3://" + fixture());
  db->exec("PRAGMA synchronous=OFF;");  // on the pool's one connection, which every run uses
  return db;
}

// Removes what an insert benchmark added, outside the measured time.
void remove_inserted(benchmark::State& state, const std::function<void()>& remove) {
  // Each iteration inserts the same ids, so without this delete the second one would violate the
  // primary key.
  state.PauseTiming();
  remove();
  state.ResumeTiming();
}

void count_rows(benchmark::State& state, int64_t rows_per_iteration, std::size_t allocated) {
  // With 3 iterations of 10 000 rows and 60 000 allocations, rows is 30 000 and the counter shows
  // 2. Memory that SQLite takes from malloc does not pass through operator new and is not in the
  // count.
  int64_t rows = rows_per_iteration * static_cast<int64_t>(state.iterations());
  state.SetItemsProcessed(rows);
  state.counters["allocs/row"] = static_cast<double>(allocated) / static_cast<double>(rows);
}

void BM_RawScan(benchmark::State& state) {
  RawDatabase db;
  sqlite3_stmt* scan = db.prepare(SCAN);
  const auto before = Bench::allocations();
  for (auto _ : state) {
    sqlite3_reset(scan);
    while (sqlite3_step(scan) == SQLITE_ROW) {
      int64_t id = sqlite3_column_int64(scan, 0);
      // The text is fetched before its byte count, so that the count is of the UTF-8 form. The
      // pointer lasts only until the next step or reset, hence the copy into name.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(scan, 1));
      std::string name(text, static_cast<std::size_t>(sqlite3_column_bytes(scan, 1)));
      benchmark::DoNotOptimize(id);
      benchmark::DoNotOptimize(name);
    }
  }
  count_rows(state, ARTISTS, Bench::allocations() - before);
  sqlite3_finalize(scan);
}

void BM_LayerScan(benchmark::State& state) {
  auto db = open_layer();
  const auto before = Bench::allocations();
  for (auto _ : state) {
    std::shared_ptr<DB::ResultSet> rows = db->query(SCAN);
    while (rows->move_next()) {
      int64_t id = rows->read<int64_t>();
      std::string name = rows->read<std::string>();
      benchmark::DoNotOptimize(id);
      benchmark::DoNotOptimize(name);
    }
    rows->close();
  }
  count_rows(state, ARTISTS, Bench::allocations() - before);
}

void BM_RawPointQuery(benchmark::State& state) {
  RawDatabase db;
  sqlite3_stmt* point = db.prepare(POINT);
  const auto before = Bench::allocations();
  for (auto _ : state) {
    for (int64_t id = 1; id <= ARTISTS; ++id) {
      sqlite3_reset(point);
      sqlite3_bind_int64(point, 1, id);
      // The fixture holds every id asked for, so a missing row means a broken file and ends the
      // run.
      if (sqlite3_step(point) != SQLITE_ROW) throw std::runtime_error("no row");
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(point, 0));
      std::string name(text, static_cast<std::size_t>(sqlite3_column_bytes(point, 0)));
      benchmark::DoNotOptimize(name);
    }
  }
  count_rows(state, ARTISTS, Bench::allocations() - before);
  sqlite3_finalize(point);
}

void BM_LayerPointQuery(benchmark::State& state) {
  auto db = open_layer();
  const auto before = Bench::allocations();
  for (auto _ : state) {
    for (int64_t id = 1; id <= ARTISTS; ++id) {
      // The layer gets the SQL text with each query, while the raw side reuses one prepared
      // statement, so whatever the layer does to obtain its statement is measured.
      std::shared_ptr<DB::ResultSet> rows = db->query(POINT, DB::ParameterValue(id));
      if (!rows->move_next()) throw std::runtime_error("no row");
      std::string name = rows->read<std::string>();
      benchmark::DoNotOptimize(name);
      rows->close();
    }
  }
  count_rows(state, ARTISTS, Bench::allocations() - before);
}

void BM_RawInsert(benchmark::State& state) {
  RawDatabase db;
  sqlite3_stmt* insert = db.prepare(INSERT);
  const auto before = Bench::allocations();
  for (auto _ : state) {
    db.exec("BEGIN;");
    for (int id = ARTISTS + 1; id <= ARTISTS + INSERTS; ++id) {
      char name[32];
      int size = artist_name(name, id);
      sqlite3_reset(insert);
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, name, size, SQLITE_STATIC);
      check(sqlite3_step(insert), db.handle);
    }
    db.exec("COMMIT;");
    // The 100000 in the SQL repeats ARTISTS and must change with it, here and in BM_LayerInsert.
    remove_inserted(state, [&] { db.exec("DELETE FROM artists WHERE artistid > 100000;"); });
  }
  count_rows(state, INSERTS, Bench::allocations() - before);
  sqlite3_finalize(insert);
}

void BM_LayerInsert(benchmark::State& state) {
  auto db = open_layer();
  const auto before = Bench::allocations();
  for (auto _ : state) {
    db->exec("BEGIN;");
    for (int id = ARTISTS + 1; id <= ARTISTS + INSERTS; ++id) {
      char name[32];
      int size = artist_name(name, id);
      // Both parameters are built for each row inside the timed loop, so making the string is part
      // of the layer's figure.
      db->exec(INSERT, {int64_t{id}, std::string(name, static_cast<std::size_t>(size))});
    }
    db->exec("COMMIT;");
    remove_inserted(state, [&] { db->exec("DELETE FROM artists WHERE artistid > 100000;"); });
  }
  count_rows(state, INSERTS, Bench::allocations() - before);
}

}  // namespace

// One iteration covers a whole scan, 100 000 queries or 10 000 inserts, hence milliseconds. Each
// raw benchmark is registered just before its layer counterpart, so the two results stand
// together.
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPointQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerPointQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
