#include "core/sqlite/sqlite.h"

#include <cmath>

#include <unicode/utf8.h>

#include "core/sqlite/read_budget.h"

namespace ostramere::sqlite {

namespace {

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(in.data());
  const auto length = static_cast<std::int32_t>(in.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(in.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace

CoreError db_error(sqlite3* db) {
  if (db) {
    if (auto spent = detail::budget_error(db)) return *spent;
  }
  return CoreError::database(db ? sqlite3_errmsg(db) : "out of memory");
}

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
  return check_bind(stmt_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind_null(int index) { return check_bind(stmt_, sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  if (!sqlite3_stmt_busy(stmt_)) detail::arm_for_statement(sqlite3_db_handle(stmt_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_error(sqlite3_db_handle(stmt_)));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::column_name(int i) const {
  const char* name = sqlite3_column_name(stmt_, i);
  return name ? name : "";
}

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

std::string_view Statement::column_blob(int i) const {
  const void* data = sqlite3_column_blob(stmt_, i);
  if (!data) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    clear_cache();
    close_db();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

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

Result<Statement> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return fail(db_error(db_));
  }
  if (!stmt) return fail(CoreError::database("empty statement"));
  return Statement(stmt);
}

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

Connection::Cached::~Cached() {
  if (owner_ && stmt_) owner_->give_back(std::move(sql_), std::move(stmt_));
}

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

void Connection::give_back(std::string sql, Statement stmt) {
  stmt.reset();
  cache_.emplace_front(std::move(sql), std::move(stmt));
  while (cache_.size() > kStatementCacheSize) cache_.pop_back();
}

Result<Connection> open(const std::string& uri, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    CoreError error = db_error(db);
    if (db) sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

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

bool is_valid_identifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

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
  return "\"" + std::string(name) + "\"";
}

std::string quote_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

json::Json sql_value_to_json(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(value);
    case SQLITE_FLOAT: return json::number_or_null(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      const auto* text = sqlite3_value_text(value);
      auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return lossy_utf8({reinterpret_cast<const char*>(text), size});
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
