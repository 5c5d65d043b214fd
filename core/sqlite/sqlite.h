// Thin ownership wrappers over the SQLite C API, the hardening every
// connection to a file from outside gets, and the rules by which a table or
// column name may enter SQL text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "core/base/error.h"
#include "core/json/json_write.h"

namespace ostramere::sqlite {

// The connection's current error as a database error.
CoreError db_error(sqlite3* db);

// A prepared statement; finalized when it ends.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  Status bind_null(int index);

  // True for a row, false when done; a failure is the connection's error.
  Result<bool> step();
  void reset();

  int column_count() const { return sqlite3_column_count(stmt_); }
  int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
  std::string column_name(int i) const;
  std::int64_t column_int64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double column_double(int i) const { return sqlite3_column_double(stmt_, i); }
  // The text of a column (empty for NULL); SQLite converts other types.
  std::string column_text(int i) const;
  std::optional<std::string> column_text_or_null(int i) const;
  // The bytes of a blob column (converted by SQLite for other types).
  std::string_view column_blob(int i) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection, closed when it ends, with a small cache of prepared
// statements (up to 16, least recently used dropped first).
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  Result<Statement> prepare(std::string_view sql) const;
  // Runs one or more statements that return no rows.
  Status exec(const std::string& sql) const;

  // A statement from the cache, reset and with its bindings cleared; it goes
  // back to the cache when the returned handle ends, which must happen while
  // the lock that guards this connection is still held.
  class Cached {
   public:
    Cached(Connection* owner, std::string sql, Statement stmt)
        : owner_(owner), sql_(std::move(sql)), stmt_(std::move(stmt)) {}
    Cached(Cached&&) = default;
    Cached& operator=(Cached&&) = default;
    ~Cached();
    Statement& operator*() { return stmt_; }
    Statement* operator->() { return &stmt_; }

   private:
    Connection* owner_;
    std::string sql_;
    Statement stmt_;
  };
  Result<Cached> prepare_cached(std::string_view sql);

  static constexpr std::size_t kStatementCacheSize = 16;

 private:
  void give_back(std::string sql, Statement stmt);
  void clear_cache();
  void close_db();
  sqlite3* db_ = nullptr;
  std::list<std::pair<std::string, Statement>> cache_;
};

// Opens a database through an SQLite URI with the given flags. On failure
// nothing stays open and the error is a database error. `vfs`: a VFS by
// name, else the default.
Result<Connection> open(const std::string& uri, int flags, const char* vfs = nullptr);

// What every connection to a file we did not write gets before its first
// statement: defensive mode (no writable schema, no shadow-table writes),
// schema content not trusted (functions and virtual tables named by the file
// only when innocuous), no extension loading, no triggers or views may reach
// unsafe functions.
Status harden(sqlite3* db);

// Whether harden's settings are in force on the connection (read back).
Status check_hardened(sqlite3* db);

struct UntrustedOpen {
  // READWRITE for the connection so that an attached in-memory database can
  // be written; the file itself stays read-only through mode=ro.
  bool writable_attachments = false;
  int busy_timeout_ms = 5000;
};

// The one door for an SQLite file from outside: the path escaped into a
// read-only URI ("file:{path}?mode=ro", never immutable, so a pending journal
// is honoured), no mutex of its own (callers keep a connection behind a
// lock), a busy timeout, then harden and check_hardened before any
// statement. A database error when the file cannot be opened.
Result<Connection> open_untrusted(const std::filesystem::path& path, const UntrustedOpen& options = {});

// The door for an SQLite file the program itself creates and writes (caches,
// outputs): read-write, created when missing, the path escaped into a URI,
// hardened all the same (a cache folder is reachable by other programs), a
// busy timeout of five seconds.
Result<Connection> open_owned(const std::filesystem::path& path);

// Percent-escapes the four characters that have a meaning in the path part
// of an SQLite URI: " " "%20", "#" "%23", "%" "%25", "?" "%3F".
std::string escape_uri_path(std::string_view path);

// 1 to 128 bytes of ASCII letters, digits and "_" (a leading digit allowed).
bool is_valid_identifier(std::string_view name);

// The name between double quotes with every double quote inside doubled.
std::string quote_identifier(std::string_view name);

// The checked name between double quotes, or "Invalid identifier".
Result<std::string> checked_identifier(std::string_view name);

// A value as a JSON value: integer, finite real (else null), text (invalid
// UTF-8 replaced), blob as "<blob {} bytes>", NULL as null.
json::Json sql_value_to_json(sqlite3_value* value);

// Column i of the current row as sql_value_to_json gives it.
json::Json column_to_json(const Statement& stmt, int i);

// An SQL string literal: the text between single quotes, quotes doubled.
std::string quote_literal(std::string_view text);

}  // namespace ostramere::sqlite
