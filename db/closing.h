// Close on every path, once: the clean-up that result sets, databases and
// checked-out connections need when a failure passes through.
//
//   std::string name = DB::closing(*db.query(sql), [](DB::ResultSet& rows) {
//     ...                               // a failure here closes the result set too
//     return rows.read<std::string>();
//   });                                 // closed before the value comes back
//   DB::ExecResult done = DB::releasing_on_failure(connection, [&] { return run(); });
#pragma once

#include <type_traits>

#include "db/connection.h"
#include "db/errors.h"

namespace DB {

// The result of `body(resource)`, with `resource.close()` run after it, also when
// `body` fails (the failure then passes on). A close that fails on the normal
// path passes its own failure on.
template <typename Resource, typename Body>
std::invoke_result_t<Body&, Resource&> closing(Resource& resource, Body&& body) {
  using Result = std::invoke_result_t<Body&, Resource&>;
  if constexpr (std::is_void_v<Result>) {
    try {
      body(resource);
    } catch (...) {
      resource.close();
      throw;
    }
    resource.close();
  } else {
    Result result = [&]() -> Result {
      try {
        return body(resource);
      } catch (...) {
        resource.close();
        throw;
      }
    }();
    resource.close();
    return result;
  }
}

// The result of `body()`, run on a checked-out `connection`. When it fails, the
// connection goes back to the pool before the failure passes on; a connection
// that was lost is closed instead, so that no waiting task is handed it.
template <typename Body>
std::invoke_result_t<Body&> releasing_on_failure(Connection& connection, Body&& body) {
  try {
    return body();
  } catch (const ConnectionLost& lost) {
    if (lost.connection().get() == &connection) {
      connection.close();
    } else {
      connection.release();
    }
    throw;
  } catch (...) {
    connection.release();
    throw;
  }
}

}  // namespace DB
