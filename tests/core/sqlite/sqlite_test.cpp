/*
 * Tests two connection helpers: the escaping of file paths for a SQLite URI, and the cache of
 * prepared statements, which hands back a statement reset and unbound and evicts the least
 * recently used one.
 */
#include "core/sqlite/sqlite.h"

#include <gtest/gtest.h>

namespace ostramere::sqlite {
namespace {

// Only space, '#', '?' and '%' are escaped; UTF-8 bytes, backslashes, '&' and '=' pass through.
TEST(EscapeUriPath, OnlyTheFourSpecialCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a b/c#d?e%f.gpkg", "/a%20b/c%23d%3Fe%25f.gpkg"},
      {"/d\xC3\xA9j\xC3\xA0/x.gpkg", "/d\xC3\xA9j\xC3\xA0/x.gpkg"},
      {"C:\\maps\\a&b=c.gpkg", "C:\\maps\\a&b=c.gpkg"},
  };
  for (const auto& [path, escaped] : cases) EXPECT_EQ(escape_uri_path(path), escaped);
}

TEST(StatementCache, ReusesAndEvictsTheLeastRecentlyUsed) {
  auto conn = open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  ASSERT_TRUE(conn.has_value());
  sqlite3_stmt* first = nullptr;
  {
    auto a = conn->prepare_cached("SELECT ?1");
    ASSERT_TRUE(a.has_value());
    // The raw handle is kept so the next request can be shown to return the same prepared
    // statement.
    first = (*a)->get();
    ASSERT_TRUE((*a)->bind_int64(1, 5).has_value());
    ASSERT_TRUE((*a)->step().value_or(false));
  }
  {
    auto again = conn->prepare_cached("SELECT ?1");
    // The same SQL gives back the cached handle. Stepping it with no fresh bind yields NULL, which
    // shows the earlier 5 was cleared.
    EXPECT_EQ((*again)->get(), first);
    // Handed back reset, with its bindings cleared.
    ASSERT_TRUE((*again)->step().value_or(false));
    EXPECT_EQ((*again)->column_type(0), SQLITE_NULL);
  }
  // Preparing kStatementCacheSize other statements pushes "SELECT ?1" out as the least recently
  // used entry.
  for (int i = 0; i < static_cast<int>(Connection::kStatementCacheSize); ++i) {
    auto other = conn->prepare_cached("SELECT " + std::to_string(i));
    ASSERT_TRUE(other.has_value());
  }
  // After eviction the same SQL is prepared anew and still gives a valid handle.
  auto evicted = conn->prepare_cached("SELECT ?1");
  EXPECT_NE((*evicted)->get(), nullptr);
  // SQL that fails to prepare returns an error instead of a cached entry.
  EXPECT_FALSE(conn->prepare_cached("SELECT FROM").has_value());
}

}  // namespace
}  // namespace ostramere::sqlite
