// Any SQLite value as a person reads it, for messages and text comparisons.
#pragma once

#include <optional>
#include <string>

#include "core/sqlite/sqlite.h"

namespace ostramere::sqlite {

// An integer's digits, a real in plain decimals (format_plain_decimal), a text
// with invalid UTF-8 replaced by U+FFFD, a blob as "<blob>"; NULL (or a value
// SQLite cannot hand over) is none.
std::optional<std::string> sql_value_as_text(sqlite3_value* value);
// The same for one column of the current row.
std::optional<std::string> sql_column_as_text(const Statement& stmt, int i);

}  // namespace ostramere::sqlite
