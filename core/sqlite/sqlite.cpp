/*
 * Implements the owning wrappers for connections and prepared statements, the open paths for owned
 * and outside files, and helpers that put names and values into SQL text or JSON. Errors go
 * through db_error, which reports a spent read budget ahead of SQLite's own message. A Connection
 * keeps a recency-ordered list of prepared statements: prepare_cached takes one out and the Cached
 * handle puts it back, reset, when it ends. open_untrusted chains URI escaping, the shared-map
 * VFS, a busy timeout, harden, check_hardened and the read budget, in that order.
 */
#include "core/sqlite/sqlite.h"

#include <cmath>

#include "core/base/text.h"

#include "core/sqlite/read_budget.h"
#include "core/sqlite/shared_map.h"

namespace ostramere::sqlite {

// A null handle is reported as out of memory, the case in which sqlite3_open_v2 hands back no
// handle.
CoreError db_error(sqlite3* db) {
  if (db) {
    if (auto spent = detail::budget_error(db)) return *spent;
  }
  return CoreError::database(db ? sqlite3_errmsg(db) : "out of memory");
}

// The self check keeps a self-move from finalizing the very statement it would then keep.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// A bind failure, such as an index out of range, becomes the owning connection's error, reached
// through the statement's database handle.
static Status check_bind(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(db_error(sqlite3_db_handle(stmt)));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(stmt_, sqlite3_bind_int64(stmt_, index, value));
}
Status Statement::bind_double(int index, double value) {
  return check_bind(stmt_, sqlite3_bind_double(stmt_, index, value));
}
Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the call; the
  // explicit length means the text need not be NUL-terminated.
  return check_bind(stmt_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind_null(int index) { return check_bind(stmt_, sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  // The budget is armed only when the statement is not already running, that is on the first step
  // after prepare or reset, so one budget covers a whole run rather than each row.
  if (!sqlite3_stmt_busy(stmt_)) detail::arm_for_statement(sqlite3_db_handle(stmt_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_error(sqlite3_db_handle(stmt_)));
}

// Clearing bindings after the reset means a reused statement starts with every parameter NULL,
// which is what a statement taken from the cache promises.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::column_name(int i) const {
  const char* name = sqlite3_column_name(stmt_, i);
  return name ? name : "";
}

// The length comes from sqlite3_column_bytes after the text call, so embedded NUL bytes survive
// the copy.
std::string Statement::column_text(int i) const {
  const auto* text = sqlite3_column_text(stmt_, i);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::optional<std::string> Statement::column_text_or_null(int i) const {
  if (column_type(i) == SQLITE_NULL) return std::nullopt;
  return column_text(i);
}

// The view points into memory owned by the statement and holds only until the next step, reset or
// type conversion of that column.
std::string_view Statement::column_blob(int i) const {
  const void* data = sqlite3_column_blob(stmt_, i);
  if (!data) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

// This connection's cached statements are dropped before its handle closes, since they belong to
// that handle; only then are the other's handle and cache taken over.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    clear_cache();
    close_db();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

// The cache goes first: while statements stay unfinalized, sqlite3_close_v2 would only mark the
// handle for a deferred close.
Connection::~Connection() {
  clear_cache();
  close_db();
}

void Connection::close_db() {
  if (!db_) return;
  // The handler's state goes before the close, so a new connection that gets
  // the same address never loses its own budget.
  release_read_budget(db_);
  sqlite3_close_v2(db_);
}

void Connection::clear_cache() { cache_.clear(); }

// The size is passed with the data, so the view need not be NUL-terminated; with no tail pointer,
// any text after the first statement is ignored.
Result<Statement> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return fail(db_error(db_));
  }
  // SQL holding only whitespace or comments prepares with SQLITE_OK and a null statement; it is
  // turned into an error so no caller gets an empty Statement.
  if (!stmt) return fail(CoreError::database("empty statement"));
  return Statement(stmt);
}

// One budget is armed for the whole batch. SQLite's message is copied before sqlite3_free, and a
// spent budget replaces that message.
Status Connection::exec(const std::string& sql) const {
  detail::arm_for_statement(db_);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  if (auto spent = detail::budget_error(db_)) return fail(*spent);
  return fail(CoreError::database(std::move(text)));
}

// A moved-from handle holds an empty statement, so only the last holder gives it back.
Connection::Cached::~Cached() {
  if (owner_ && stmt_) owner_->give_back(std::move(sql_), std::move(stmt_));
}

// A linear search over at most 16 entries. A hit leaves the list, so two live handles never share
// one statement; asking again for the same SQL while the first handle is out prepares a fresh
// copy.
Result<Connection::Cached> Connection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      Statement stmt = std::move(it->second);
      cache_.erase(it);
      return Cached(this, std::string(sql), std::move(stmt));
    }
  }
  OST_TRY(auto stmt, prepare(sql));
  return Cached(this, std::string(sql), std::move(stmt));
}

// A returned statement goes to the front, so the back holds the least recently returned one,
// finalized once the list passes kStatementCacheSize. Two copies of the same SQL can both sit in
// the list.
void Connection::give_back(std::string sql, Statement stmt) {
  stmt.reset();
  cache_.emplace_front(std::move(sql), std::move(stmt));
  while (cache_.size() > kStatementCacheSize) cache_.pop_back();
}

// sqlite3_open_v2 may hand back a handle even on failure; the error is read from it before it is
// closed. Extended result codes are switched on for every connection that opens.
Result<Connection> open(const std::string& uri, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    CoreError error = db_error(db);
    if (db) sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

// Each setting is written and read back through the out parameter in the same call, so an SQLite
// that ignores an option fails here instead of running unhardened.
Status harden(sqlite3* db) {
  int on = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK || on != 1) {
    return fail(CoreError::database("could not enable defensive mode"));
  }
  int trusted = 1;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK ||
      trusted != 0) {
    return fail(CoreError::database("could not switch off trusted schema"));
  }
  int load = 1;
  // The return code is not checked; only the value read back decides.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &load);
  if (load != 0) return fail(CoreError::database("could not switch off extension loading"));
  // The pragma as well, so the setting is visible to anyone reading it back.
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return fail(CoreError::database(std::move(text)));
  }
  return {};
}

// Leading doubled slashes are cut down to one, so the URI never names a host.
Result<Connection> open_owned(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.find('\0') != std::string::npos) return fail(CoreError::database("the path holds a NUL byte"));
  while (text.starts_with("//")) text.erase(0, 1);
  OST_TRY(auto conn, open("file:" + escape_uri_path(text),
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  OST_CHECK(harden(conn.get()));
  sqlite3_busy_timeout(conn.get(), 5000);
  return conn;
}

Result<Connection> open_untrusted(const std::filesystem::path& path, const UntrustedOpen& options) {
  std::string text = path.string();
  if (text.find('\0') != std::string::npos) return fail(CoreError::database("the path holds a NUL byte"));
  // "file://x" would read x as a host name: keep one leading slash.
  while (text.starts_with("//")) text.erase(0, 1);
  // Read-only at the file whatever the connection may do, so SQLite never
  // writes it; a relative path stays relative ("file:" + path).
  const std::string uri = "file:" + escape_uri_path(text) + "?mode=ro";
  const int access = options.writable_attachments ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  // Memory-mapped pages come from one mapping of the file that all its
  // read connections share.
  OST_TRY(auto conn, open(uri, access | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, shared_map_vfs_name()));
  sqlite3_busy_timeout(conn.get(), options.busy_timeout_ms);
  OST_CHECK(harden(conn.get()));
  // check_hardened reads the three settings back on their own, apart from harden's checks.
  OST_CHECK(check_hardened(conn.get()));
  // Every statement on a file from outside runs within a budget, so a view
  // that never ends or grows without bound costs one call, not the program.
  OST_CHECK(set_read_budget(conn));
  return conn;
}

Status check_hardened(sqlite3* db) {
  int defensive = 0, trusted = 1, load = 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &load);
  if (defensive != 1 || trusted != 0 || load != 0) {
    return fail(CoreError::database("the connection to a file from outside is not hardened"));
  }
  return {};
}

// Example: "/data/a b#1.gpkg" becomes "/data/a%20b%231.gpkg"; every other byte, non-ASCII
// included, passes through unchanged.
std::string escape_uri_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '#': out += "%23"; break;
      case '%': out += "%25"; break;
      case '?': out += "%3F"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Counts bytes, so 128 letters pass and 129 fail; any non-ASCII byte fails the character test.
bool is_valid_identifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Example: a"b becomes "a""b". No length or character check is made here.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

Result<std::string> checked_identifier(std::string_view name) {
  if (!is_valid_identifier(name)) return fail("Invalid identifier");
  return quote_identifier(name);
}

// Example: it's becomes 'it''s'.
std::string quote_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

// A blob is given by size only: a 12-byte blob becomes "<blob 12 bytes>".
json::Json sql_value_to_json(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(value);
    case SQLITE_FLOAT: return json::number_or_null(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      const auto* text = sqlite3_value_text(value);
      auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return utf8_lossy({reinterpret_cast<const char*>(text), size});
    }
    case SQLITE_BLOB:
      return "<blob " + std::to_string(sqlite3_value_bytes(value)) + " bytes>";
    default: return nullptr;
  }
}

json::Json column_to_json(const Statement& stmt, int i) {
  return sql_value_to_json(sqlite3_column_value(stmt.get(), i));
}

}  // namespace ostramere::sqlite
