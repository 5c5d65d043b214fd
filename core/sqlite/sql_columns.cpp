/*
 * Reads single columns of the current row and accepts only the storage classes each reader names.
 * Any other class becomes a database error built by column_type_error. The optional readers test
 * for NULL first and then defer to the strict reader, so NULL gives none while a wrong class still
 * fails.
 */
#include "core/sqlite/sql_columns.h"

namespace ostramere::sqlite {

namespace {

// Maps a storage-class code to the word used in the error text; any code not listed, SQLITE_NULL
// included, reads as Null.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

CoreError column_type_error(const Statement& stmt, int i) {
  return CoreError::database(std::string("Invalid column type ") + type_name(stmt.column_type(i)) +
                             " at index: " + std::to_string(i) + ", name: " + stmt.column_name(i));
}

Result<std::int64_t> read_int(const Statement& stmt, int i) {
  if (stmt.column_type(i) != SQLITE_INTEGER) return fail(column_type_error(stmt, i));
  return stmt.column_int64(i);
}

Result<std::optional<std::int64_t>> read_opt_int(const Statement& stmt, int i) {
  if (stmt.column_type(i) == SQLITE_NULL) return std::nullopt;
  OST_TRY(auto v, read_int(stmt, i));
  return v;
}

// An INTEGER is widened to double, so 3 reads as 3.0; integers beyond 2^53 can lose their low
// digits in that conversion.
Result<std::optional<double>> read_opt_real(const Statement& stmt, int i) {
  switch (stmt.column_type(i)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return static_cast<double>(stmt.column_int64(i));
    case SQLITE_FLOAT: return stmt.column_double(i);
    default: return fail(column_type_error(stmt, i));
  }
}

Result<std::string> read_text(const Statement& stmt, int i) {
  if (stmt.column_type(i) != SQLITE_TEXT) return fail(column_type_error(stmt, i));
  return stmt.column_text(i);
}

Result<std::optional<std::string>> read_opt_text(const Statement& stmt, int i) {
  if (stmt.column_type(i) == SQLITE_NULL) return std::nullopt;
  OST_TRY(auto v, read_text(stmt, i));
  return v;
}

Result<std::optional<std::string>> read_opt_blob(const Statement& stmt, int i) {
  switch (stmt.column_type(i)) {
    case SQLITE_NULL: return std::nullopt;
    // column_blob views bytes owned by the statement; building a std::string copies them, so the
    // result outlives the next step.
    case SQLITE_BLOB: return std::string(stmt.column_blob(i));
    default: return fail(column_type_error(stmt, i));
  }
}

}  // namespace ostramere::sqlite
