/*
 * Exercises ReadPool, which hands out leased SQLite connections made by an Opener, up to a fixed
 * size. It reuses connections that are given back and makes further callers wait in the order they
 * arrived. Most cases drive it with an in-memory opener that counts successful openings and can be
 * told to fail a set number of times, and use threads with short sleeps to get waiters queued. The
 * last case opens a real survey GeoPackage to check how its read connections are configured.
 */
#include "core/gpkg/read_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/gpkg/gpkg.h"
#include "core/survey/survey_registry.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

// Both counters are captured by reference, so they must outlive the pool. fetch_sub returns the
// old value: with failures_left at 1, the first call sees 1 and fails, and every later call sees 0
// or less and opens. opened counts only openings that succeed.
ReadPool::Opener memory_opener(std::atomic<int>& opened, std::atomic<int>& failures_left) {
  return [&]() -> Result<sqlite::Connection> {
    if (failures_left.fetch_sub(1) > 0) return fail("no connection this time");
    ++opened;
    return sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  };
}

TEST(ReadPool, GrowsOnDemandUpToItsSizeThenWaitsForAConnectionGivenBack) {
  std::atomic<int> opened{0}, failures{0};
  ReadPool pool(memory_opener(opened, failures), 2);
  {
    auto a = pool.acquire();
    ASSERT_TRUE(a);
    auto b = pool.acquire();
    ASSERT_TRUE(b);
    // Two live leases must refer to distinct connections, which comparing the addresses of the
    // dereferenced connections checks.
    EXPECT_NE(&**a, &**b);
    EXPECT_EQ(opened.load(), 2);

    // A third reader waits until one of the two is given back.
    std::atomic<bool> got{false};
    std::thread third([&] {
      auto c = pool.acquire();
      got = c.has_value();
    });
    // The sleep only gives the third thread time to block. Whatever the timing, got must still be
    // false while both leases are held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    { auto gone = std::move(*a); }
    third.join();
    EXPECT_TRUE(got.load());
  }
  // Idle connections are used again, never opened anew.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.acquire());
  EXPECT_EQ(opened.load(), 2);
  EXPECT_EQ(pool.opened(), 2u);
}

TEST(ReadPool, AFailedOpeningGivesItsPlaceBack) {
  std::atomic<int> opened{0}, failures{1};
  ReadPool pool(memory_opener(opened, failures), 1);
  auto first = pool.acquire();
  // With one place and one planned failure, the first acquire reports the opener's error text
  // unchanged and counts nothing as opened.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "no connection this time");
  EXPECT_EQ(pool.opened(), 0u);
  // The place taken by the failed opening is free again, so the next acquire opens successfully.
  EXPECT_TRUE(pool.acquire());
  // A default-constructed pool cannot hand out a connection.
  EXPECT_FALSE(ReadPool().acquire());
}

TEST(ReadPool, AConnectionGivenBackGoesToTheReaderThatWaitedLongest) {
  std::atomic<int> opened{0}, failures{0};
  ReadPool pool(memory_opener(opened, failures), 1);
  auto held = pool.acquire();
  ASSERT_TRUE(held);
  std::mutex m;
  std::vector<int> order;
  // Each reader records its number under the mutex once it holds the lease. The lease is released
  // when the thread's lambda returns, which lets the next waiter in.
  auto reader = [&](int n) {
    return std::thread([&, n] {
      auto lease = pool.acquire();
      ASSERT_TRUE(lease);
      std::lock_guard lock(m);
      order.push_back(n);
    });
  };
  std::thread first = reader(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread second = reader(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  { auto gone = std::move(*held); }
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(opened.load(), 1);
}

TEST(ReadPool, AReaderWaitingWhileAnOpeningFailsOpensInItsPlace) {
  // The only place is taken by an opening that fails only after a second
  // reader has started waiting for it.
  std::atomic<int> opened{0};
  std::atomic<bool> waiting{false};
  std::atomic<int> calls{0};
  ReadPool pool(
      [&]() -> Result<sqlite::Connection> {
        // Only the first call to the opener blocks and fails; any later call opens. The first call
        // waits until the main thread is about to acquire, then sleeps so that the main acquire is
        // already waiting when the failure arrives.
        if (calls.fetch_add(1) == 0) {
          while (!waiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return fail("no connection this time");
        }
        ++opened;
        return sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
      },
      1);
  std::thread failing([&] { EXPECT_FALSE(pool.acquire()); });
  while (calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waiting = true;
  // The main acquire succeeds by opening in the freed place itself. opened ends at 1 because the
  // failing call never counts.
  EXPECT_TRUE(pool.acquire());
  failing.join();
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(pool.opened(), 1u);
}

TEST(ReadPool, ReadConnectionsAreHardenedReadOnlyAndTuned) {
  testing::TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    testing::GpkgBuilder b(path);
    testing::TableSpec spec;
    spec.name = "pts";
    b.add_table(spec);
    b.add_feature("pts", testing::point(2, 3));
  }
  // read() hands out a lease from the GeoPackage's read pool, so these checks see the settings
  // that pooled read connections get.
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg) << gpkg.error().text();
  auto lease = (*gpkg)->read();
  ASSERT_TRUE(lease) << lease.error().text();
  // Runs a query, reads its first row and returns the first column as an integer. A failed prepare
  // or a missing row is reported as a test failure.
  auto single = [&](const std::string& sql) {
    auto stmt = (*lease)->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt->column_int64(0);
  };
  const ReadConnectionSettings settings = read_connection_settings();
  // SQLite reads a negative cache_size as a size in kibibytes, hence the sign flip.
  EXPECT_EQ(single("PRAGMA cache_size"), -settings.cache_kib);
  EXPECT_EQ(single("PRAGMA mmap_size"), settings.mmap_bytes);
  EXPECT_EQ(single("PRAGMA trusted_schema"), 0);
  int defensive = -1;
  // Passing -1 queries the defensive flag without changing it.
  sqlite3_db_config((*lease)->get(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(defensive, 1);
  // gpb_center_x must be available on read connections; the only feature was built at (2, 3).
  EXPECT_EQ(single("SELECT CAST(gpb_center_x(geom) AS INTEGER) FROM pts"), 2);
  // The connection is read-only, so the DELETE yields an error rather than a value.
  EXPECT_FALSE((*lease)->exec("DELETE FROM pts").has_value());
}

}  // namespace
}  // namespace ostramere
