/*
 * Tests the read budget on SQLite connections: time and step limits end a runaway statement with a
 * Limit error that names the table, and a length limit refuses an oversized value. The connection
 * can then run a fresh statement with its allowance renewed. Without a budget, SQLite's own error
 * kinds pass through unchanged. Each case builds an in-memory connection, sets the limits and
 * defines a recursive view that never ends, so only the budget can stop a count over it.
 */
#include "core/sqlite/read_budget.h"

#include <chrono>

#include <gtest/gtest.h>

namespace ostramere::sqlite {
namespace {

using namespace std::chrono_literals;

// The limits are set before the view is created and queried, so every later statement on this
// connection runs under them.
Connection budgeted(const ReadLimits& limits) {
  auto conn = open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  EXPECT_TRUE(conn.has_value());
  EXPECT_TRUE(set_read_budget(*conn, limits).has_value());
  EXPECT_TRUE(conn->exec("CREATE VIEW endless AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                         "SELECT n FROM r")
                  .has_value());
  return std::move(*conn);
}

// Counting forces SQLite to walk the whole view, and step reports the failure as the Result's
// error.
Result<bool> count_rows(const Connection& conn, const std::string& view) {
  OST_TRY(auto stmt, conn.prepare("SELECT COUNT(*) FROM " + view));
  return stmt.step();
}

TEST(ReadBudget, TimeAndStepsEndAStatementWithTheTableNamed) {
  struct Case {
    std::string name;
    ReadLimits limits;
  };
  ReadLimits by_time;
  by_time.time = 200ms;
  ReadLimits by_steps;
  by_steps.steps = 1'000'000;
  // The same endless count is run once under each kind of limit, and each must give the same error
  // kind and message.
  for (const auto& c : {Case{"time", by_time}, Case{"steps", by_steps}}) {
    Connection conn = budgeted(c.limits);
    auto started = std::chrono::steady_clock::now();
    Result<bool> row;
    {
      // The scope exists only for the failing count, and the label it sets is what puts "endless"
      // in the error text.
      BudgetScope scope(conn, table_label("endless"));
      row = count_rows(conn, "endless");
    }
    // The three-second bound is well above the 200 ms time limit, yet it is reached only if the
    // limit actually cut the count short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
    ASSERT_FALSE(row.has_value()) << c.name;
    EXPECT_EQ(row.error().kind(), CoreError::Kind::Limit);
    EXPECT_EQ(row.error().text(), R"(Table "endless" took too long to read; the file may be damaged)");
    // The next statement starts with a fresh allowance.
    auto next = conn.prepare("SELECT COUNT(*) FROM (SELECT n FROM endless LIMIT 1000)");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->step().value_or(false), true) << c.name;
  }
}

// With a 1 MiB length limit, hex of a 200,000,000-byte blob would be a 400,000,000-character
// string, so the step fails before that string is built.
TEST(ReadBudget, LongValuesAreRefusedBeforeTheyAreBuilt) {
  ReadLimits limits;
  limits.max_length = 1 << 20;
  Connection conn = budgeted(limits);
  auto stmt = conn.prepare("SELECT hex(zeroblob(200000000))");
  ASSERT_TRUE(stmt.has_value());
  auto row = stmt->step();
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().text(), "A value in the file holds a value too large to read; the file may be damaged");
}

// Without set_read_budget, a BudgetScope leaves errors as they are: a missing table still reports
// the Database kind, not Limit.
TEST(ReadBudget, ConnectionsWithoutABudgetKeepSqlitesOwnMessages) {
  auto conn = open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  ASSERT_TRUE(conn.has_value());
  BudgetScope scope(*conn, table_label("x"));
  auto stmt = conn->prepare("SELECT * FROM missing");
  ASSERT_FALSE(stmt.has_value());
  EXPECT_EQ(stmt.error().kind(), CoreError::Kind::Database);
}

}  // namespace
}  // namespace ostramere::sqlite
