/*
 * Checks how sql_column_as_text renders each SQLite storage class. Whole-valued reals drop the
 * ".0", 1e21 is written out in digits, and a text value with a bad byte has that byte replaced. A
 * blob prints as "<blob>", NULL gives no value, and the largest 64-bit integer stays exact.
 */
#include "core/sqlite/sql_text.h"

#include <gtest/gtest.h>

namespace ostramere::sqlite {
namespace {

TEST(SqlValueAsText, EachStorageClass) {
  auto conn = open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  ASSERT_TRUE(conn.has_value());
  auto stmt = conn->prepare(
      "SELECT -42, 3.0, 0.25, 1e21, 'caf\xC3\xA9', CAST(X'61FF62' AS TEXT), X'0102', NULL, 9223372036854775807");
  ASSERT_TRUE(stmt.has_value());
  ASSERT_TRUE(stmt->step().value_or(false));
  const std::vector<std::optional<std::string>> want = {
      "-42", "3", "0.25", "1000000000000000000000", "caf\xC3\xA9", "a\xEF\xBF\xBD" "b", "<blob>", std::nullopt,
      "9223372036854775807"};
  for (int i = 0; i < static_cast<int>(want.size()); ++i) EXPECT_EQ(sql_column_as_text(*stmt, i), want[i]) << i;
}

}  // namespace
}  // namespace ostramere::sqlite
