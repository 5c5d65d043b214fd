/*
 * Turns any SQLite value into display text. sql_column_as_text hands the column's sqlite3_value to
 * sql_value_as_text, so both paths share one conversion.
 */
#include "core/sqlite/sql_text.h"

#include <string_view>

#include "core/base/text.h"
#include "core/json/plain_decimal.h"

namespace ostramere::sqlite {

std::optional<std::string> sql_value_as_text(sqlite3_value* value) {
  if (!value) return std::nullopt;
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return json::format_plain_decimal(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      const auto* text = sqlite3_value_text(value);
      // SQLite can return a null pointer here; that gives none rather than an empty string.
      if (!text) return std::nullopt;
      // The byte count is read after the text call, so it measures the UTF-8 form just produced.
      return utf8_lossy(std::string_view(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
    case SQLITE_BLOB: return std::string("<blob>");
    default: return std::nullopt;
  }
}

std::optional<std::string> sql_column_as_text(const Statement& stmt, int i) {
  return sql_value_as_text(sqlite3_column_value(stmt.get(), i));
}

}  // namespace ostramere::sqlite
