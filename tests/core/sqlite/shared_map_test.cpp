#include "core/sqlite/shared_map.h"

#include <gtest/gtest.h>

#include "core/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"

namespace ostramere::sqlite {
namespace {

struct Totals {
  std::int64_t rows = 0, bytes = 0, last = 0;
  bool operator==(const Totals&) const = default;
};

Totals totals(const Connection& conn) {
  auto stmt = conn.prepare("SELECT COUNT(*), TOTAL(LENGTH(v)), MAX(id) FROM t");
  EXPECT_TRUE(stmt.has_value());
  EXPECT_TRUE(stmt->step().value_or(false));
  return {stmt->column_int64(0), static_cast<std::int64_t>(stmt->column_double(1)), stmt->column_int64(2)};
}

void add_rows(const Connection& writer, int from, int count) {
  ASSERT_TRUE(writer.exec("BEGIN").has_value());
  for (int i = from; i < from + count; ++i) {
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES (" + std::to_string(i) + ", printf('%.*c', " +
                            std::to_string(300 + i % 400) + ", 'x'))")
                    .has_value());
  }
  ASSERT_TRUE(writer.exec("COMMIT").has_value());
}

// A file with the table t of `rows` rows, and the connection that wrote it.
Connection rows_file(const std::filesystem::path& path, int rows) {
  auto writer = open_owned(path);
  EXPECT_TRUE(writer.has_value());
  EXPECT_TRUE(writer->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").has_value());
  add_rows(*writer, 1, rows);
  return std::move(*writer);
}

Connection mapped_reader(const std::filesystem::path& path, std::int64_t map_bytes) {
  auto conn = open_untrusted(path);
  EXPECT_TRUE(conn.has_value());
  EXPECT_TRUE(conn->exec("PRAGMA mmap_size=" + std::to_string(map_bytes)).has_value());
  return std::move(*conn);
}

TEST(SharedMap, ReadConnectionsShareOneMappingAndReadWhatAPlainReadGives) {
  testing::TempDir dir;
  const auto path = dir / "rows.sqlite";
  rows_file(path, 5000);
  const Totals plain = totals(mapped_reader(path, 0));
  EXPECT_EQ(plain.rows, 5000);
  EXPECT_EQ(live_shared_maps(), 0u);
  {
    Connection a = mapped_reader(path, 256 << 20);
    Connection b = mapped_reader(path, 256 << 20);
    EXPECT_EQ(totals(a), plain);
    EXPECT_EQ(totals(b), plain);
    EXPECT_EQ(live_shared_maps(), 1u);
  }
  EXPECT_EQ(live_shared_maps(), 0u);
}

TEST(SharedMap, AMappedReaderFollowsTheFileAsAnotherConnectionGrowsAndShrinksIt) {
  testing::TempDir dir;
  const auto path = dir / "rows.sqlite";
  Connection writer = rows_file(path, 2000);
  Connection reader = mapped_reader(path, 256 << 20);
  Connection other = mapped_reader(path, 256 << 20);
  const Totals before = totals(reader);
  EXPECT_EQ(before.rows, 2000);
  EXPECT_EQ(totals(other), before);

  // Past the end of the mapping both read: the new pages come in as plain
  // reads, or through a new mapping once the reader sees the change.
  add_rows(writer, 2001, 6000);
  const Totals grown = totals(reader);
  EXPECT_EQ(grown.rows, 8000);
  EXPECT_EQ(grown.last, 8000);
  EXPECT_EQ(totals(other), grown);

  // A file cut shorter than the mappings already made: no reader touches
  // what is gone.
  ASSERT_TRUE(writer.exec("DELETE FROM t WHERE id > 100").has_value());
  ASSERT_TRUE(writer.exec("VACUUM").has_value());
  const Totals shrunk = totals(reader);
  EXPECT_EQ(shrunk.rows, 100);
  EXPECT_EQ(shrunk.last, 100);
  EXPECT_EQ(totals(other), shrunk);
}

}  // namespace
}  // namespace ostramere::sqlite
