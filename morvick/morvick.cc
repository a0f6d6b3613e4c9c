/*
 * Opens one database and passes it through a fixed series of steps, each of which runs its query
 * and prints before the next one starts. Rows are printed as they are read, so when a step throws,
 * the lines before it are already out and the later steps do not run.
 */
#include "morvick/morvick.h"

#include <memory>
#include <string>
#include <variant>

#include "db/closing.h"
#include "db/database.h"
#include "platform/runtime/stdio.h"
#include "platform/text/inspect.h"
#include "sqlite3/driver.h"

namespace Morvick {

namespace {

constexpr std::string_view DATABASE_URI = "sqlite3://../harrowel.db";

void print_line(const std::string& text) { Stdio::puts(inspect(text)); }

void print_artists(DB::Database& db) {
  DB::closing(*db.query("SELECT artistid, name FROM artists ORDER BY name ASC;"),
              [](DB::ResultSet& rows) {
                // The heading comes from the column names before any row is fetched, so an empty
                // table still prints it.
                print_line(rows.column_name(1) + " (" + rows.column_name(0) + ")");
                while (rows.move_next()) {
                  // Successive reads take the columns in SELECT order, so the id must be read
                  // before the name.
                  int32_t id = rows.read<int32_t>();
                  std::string name = rows.read<std::string>();
                  print_line(name + " (" + std::to_string(id) + ")");
                }
              });
}

void print_employees_born_on(DB::Database& db, const DB::ColumnValue& birthdate) {
  // The value goes back as a parameter of whatever kind it was read.
  DB::ParameterValue parameter =
      std::visit([](const auto& value) { return DB::ParameterValue(value); }, birthdate);
  DB::closing(
      *db.query("SELECT firstname, lastname FROM employees WHERE birthdate = ?;", parameter),
      [](DB::ResultSet& rows) {
        while (rows.move_next()) {
          auto [first_name, last_name] = rows.read<std::string, std::string>();
          print_line(first_name + " " + last_name);
        }
      });
}

void run_steps(DB::Database& db) {
  print_artists(db);
  print_line(db.query_one<std::string>("SELECT name FROM artists WHERE artistid = 231;"));
  DB::ColumnValue earliest = db.scalar("SELECT MIN(birthdate) FROM employees;");
  print_employees_born_on(db, earliest);
  // The id is fixed, so a second run on the same file breaks the key's uniqueness here, after all
  // the printing.
  db.exec("insert into artists values (?, ?)", {int32_t{277}, "Tobin Varellow"});
  (void)db.query_all<std::string>("SELECT name FROM sqlite_master WHERE type='table';");
}

}  // namespace

void run() {
  DB::register_driver<SQLite3::Driver>("sqlite3");
  std::unique_ptr<DB::Database> db = DB::build_database(DATABASE_URI);
  DB::closing(*db, run_steps);
}

}  // namespace Morvick
