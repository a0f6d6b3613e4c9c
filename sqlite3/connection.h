// Internal to sqlite3/. One open SQLite database handle, owned by the
// connection and closed by its close(), which first closes (finalizes) the
// statements it prepared so that SQLite releases the file at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "platform/uri/uri.h"

struct sqlite3;

namespace SQLite3 {

struct CloseDatabase {
  void operator()(sqlite3* handle) const noexcept;
};
using DatabaseHandle = std::unique_ptr<sqlite3, CloseDatabase>;

class Connection final : public DB::Connection {
 public:
  // Opens the file that the database's URI names for reading and writing,
  // creating it when it is missing. Throws ArgumentError for a name with a NUL
  // byte, and DB::ConnectionRefused without message on any other failure
  // (SQLite's message and code are dropped).
  explicit Connection(DB::Database& database);
  ~Connection() override { close(); }

  // The database file name in `uri`, always a plain file name: one that starts
  // with "file:" gets "./" before it, so SQLite does not read it as a URI.
  // Throws DB::ConnectionRefused when the URI has neither a path nor an opaque
  // part, and ArgumentError "String contains null byte" for a "%00" in it.
  [[nodiscard]] static std::string filename(const URI& uri);

  // A new statement compiled from the first SQL statement of `sql`. Throws
  // SQLite3::Exception when SQLite cannot compile it.
  std::shared_ptr<DB::Statement> build_prepared_statement(std::string_view sql) override;
  // Always throws DB::Error "SQLite3 driver does not support unprepared statements".
  std::shared_ptr<DB::Statement> build_unprepared_statement(std::string_view sql) override;

  // Throws SQLite3::Exception with the connection's current error unless `code` is 0.
  void check(int code) const;
  // The handle, or null once closed.
  [[nodiscard]] sqlite3* to_unsafe() const noexcept { return handle_.get(); }

 protected:
  void do_close() override;

 private:
  DatabaseHandle handle_;
};

}  // namespace SQLite3
