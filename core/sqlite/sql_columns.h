// Column reads that insist on SQLite's storage class. A file from outside may
// hold any value in any column; where a reader expects an integer or a text,
// a value of another class is a database error rather than a silent
// conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/sqlite/sqlite.h"

namespace ostramere::sqlite {

// "Invalid column type Real at index: 9, name: duration" as a database error.
CoreError column_type_error(const Statement& stmt, int i);

// An INTEGER value (nothing else).
Result<std::int64_t> read_int(const Statement& stmt, int i);
// NULL or an INTEGER.
Result<std::optional<std::int64_t>> read_opt_int(const Statement& stmt, int i);
// NULL, an INTEGER or a REAL.
Result<std::optional<double>> read_opt_real(const Statement& stmt, int i);
// A TEXT value.
Result<std::string> read_text(const Statement& stmt, int i);
// NULL or a TEXT.
Result<std::optional<std::string>> read_opt_text(const Statement& stmt, int i);
// NULL or a BLOB.
Result<std::optional<std::string>> read_opt_blob(const Statement& stmt, int i);

}  // namespace ostramere::sqlite
