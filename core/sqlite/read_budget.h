// A bound on the work one call may do on an SQLite file from outside: a
// file's view can recurse for ever, multiply tables or build strings of any
// size, and every other call on the same connection waits meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "core/base/error.h"
#include "core/sqlite/sqlite.h"

namespace ostramere::sqlite {

struct ReadLimits {
  // Wall time and virtual-machine steps one statement (or one BudgetScope)
  // may take.
  std::chrono::milliseconds time{5000};
  std::uint64_t steps = 2'000'000'000;
  // The longest text or blob a statement may build (SQLITE_LIMIT_LENGTH).
  int max_length = 64 * 1024 * 1024;
  // Page cache of the connection in KiB, so a sort or a join cannot pile up
  // memory beyond it (temporary results spill to disk).
  int cache_kib = 16 * 1024;
};

// Installs the budget on a connection to a file from outside, before its
// first statement: a progress handler checking the deadline and the step
// count, the length limit, the cache size and temporary results on disk
// (and, once for the process, SQLite's soft heap limit of 512 MiB).
// The allowance starts afresh at the first step of every statement unless a
// BudgetScope holds it for a whole call. An exhausted budget fails that
// statement with "{what} took too long to read; the file may be damaged".
Status set_read_budget(Connection& conn, const ReadLimits& limits = {});

// The same for a bare handle; release_read_budget must run before the
// handle is closed.
Status set_read_budget(sqlite3* db, const ReadLimits& limits = {});
void release_read_budget(sqlite3* db);

// One call's allowance on a connection with a budget (nothing otherwise):
// every statement run while it lives shares one deadline and step count, and
// an exhausted budget names `what` (for instance: Table "parcels"). A
// longer `time` suits work that is slow on honest files too (indexing).
class BudgetScope {
 public:
  BudgetScope(const Connection& conn, std::string what,
              std::optional<std::chrono::milliseconds> time = std::nullopt);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  sqlite3* db_;
  std::string previous_;
  bool active_ = false;
};

// What a table is called in the budget's message: Table "name".
std::string table_label(std::string_view table);

namespace detail {
// Called by Statement::step before a statement's first step.
void arm_for_statement(sqlite3* db);
// The budget's error when the connection's last statement ran out of it.
std::optional<CoreError> budget_error(sqlite3* db);
// Called when a connection closes.
void drop_read_budget(sqlite3* db);
}  // namespace detail

}  // namespace ostramere::sqlite
