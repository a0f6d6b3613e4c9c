#include "db/result_set.h"

#include "db/connection.h"
#include "db/statement.h"

namespace DB {

ResultSet::ResultSet(std::shared_ptr<Statement> statement)
    : statement_(std::move(statement)),
      connection_(statement_->connection().shared_from_this()),
      statement_open_(statement_.get()) {}

void ResultSet::do_close() { statement_->release_connection(); }

void ResultSet::throw_closed() { throw Error("Result set is closed"); }

std::string ResultSet::mismatch_message(const ColumnValue& value, std::string_view wanted) const {
  std::string message(class_name());
  message += "#read returned a ";
  message += type_name(value);
  message += ". A ";
  message += wanted;
  message += " was expected.";
  return message;
}

}  // namespace DB
