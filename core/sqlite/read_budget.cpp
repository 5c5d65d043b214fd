#include "core/sqlite/read_budget.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/base/guarded.h"

namespace ostramere::sqlite {

namespace {

// The progress handler runs every this many virtual-machine steps.
constexpr int kTickSteps = 10'000;
constexpr sqlite3_int64 kSoftHeapLimit = sqlite3_int64{512} << 20;

using Clock = std::chrono::steady_clock;

// A connection is used by one thread at a time, so the state needs no lock
// of its own; the registry's lock only guards the map.
struct BudgetState {
  ReadLimits limits;
  Clock::time_point deadline;
  std::uint64_t ticks = 0;
  bool exhausted = false;
  int scopes = 0;
  std::string what;
};

Guarded<std::unordered_map<sqlite3*, std::unique_ptr<BudgetState>>>& registry() {
  static Guarded<std::unordered_map<sqlite3*, std::unique_ptr<BudgetState>>> map;
  return map;
}

BudgetState* state_of(sqlite3* db) {
  auto map = registry().lock();
  auto it = map->find(db);
  return it == map->end() ? nullptr : it->second.get();
}

void arm(BudgetState& state) {
  state.deadline = Clock::now() + state.limits.time;
  state.ticks = 0;
  state.exhausted = false;
}

int on_progress(void* arg) {
  auto& state = *static_cast<BudgetState*>(arg);
  ++state.ticks;
  if (state.ticks * kTickSteps > state.limits.steps || Clock::now() > state.deadline) {
    state.exhausted = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::string table_label(std::string_view table) { return "Table " + quote_identifier(table); }

Status set_read_budget(sqlite3* db, const ReadLimits& limits) {
  if (!db) return fail(CoreError::database("no connection"));
  // SQLite has no heap limit of one connection; the process-wide soft limit
  // makes every connection give back cache pages before the heap grows past
  // it (it never fails an allocation, so honest work is not refused).
  static std::once_flag heap_limit;
  std::call_once(heap_limit, [] { sqlite3_soft_heap_limit64(kSoftHeapLimit); });
  auto state = std::make_unique<BudgetState>();
  state->limits = limits;
  arm(*state);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits.max_length);
  std::string pragmas = "PRAGMA cache_size=-" + std::to_string(limits.cache_kib) + ";PRAGMA temp_store=FILE";
  if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db_error(db));
  sqlite3_progress_handler(db, kTickSteps, on_progress, state.get());
  registry().lock()->insert_or_assign(db, std::move(state));
  return {};
}

Status set_read_budget(Connection& conn, const ReadLimits& limits) { return set_read_budget(conn.get(), limits); }

void release_read_budget(sqlite3* db) {
  if (!db) return;
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  detail::drop_read_budget(db);
}

BudgetScope::BudgetScope(const Connection& conn, std::string what, std::optional<std::chrono::milliseconds> time)
    : db_(conn.get()) {
  BudgetState* state = db_ ? state_of(db_) : nullptr;
  if (!state) return;
  active_ = true;
  previous_ = std::exchange(state->what, std::move(what));
  if (state->scopes++ == 0) {
    arm(*state);
    if (time) state->deadline = Clock::now() + *time;
  }
}

BudgetScope::~BudgetScope() {
  if (!active_) return;
  if (BudgetState* state = state_of(db_)) {
    --state->scopes;
    state->what = std::move(previous_);
  }
}

namespace detail {

void arm_for_statement(sqlite3* db) {
  BudgetState* state = state_of(db);
  if (state && state->scopes == 0) arm(*state);
}

std::optional<CoreError> budget_error(sqlite3* db) {
  BudgetState* state = state_of(db);
  if (!state) return std::nullopt;
  int code = sqlite3_errcode(db) & 0xFF;
  if (state->exhausted && code == SQLITE_INTERRUPT) {
    std::string what = state->what.empty() ? std::string("The file") : state->what;
    return CoreError::limit(what + " took too long to read; the file may be damaged");
  }
  if (code == SQLITE_TOOBIG) {
    std::string what = state->what.empty() ? std::string("A value in the file") : state->what;
    return CoreError::limit(what + " holds a value too large to read; the file may be damaged");
  }
  return std::nullopt;
}

void drop_read_budget(sqlite3* db) { registry().lock()->erase(db); }

}  // namespace detail

}  // namespace ostramere::sqlite
