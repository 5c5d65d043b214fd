// Pages of a layer's attribute table: the request and reply records that the
// archive viewer, the vector sessions and the duplicate finder share, the
// column expressions for sorting and filtering, and the cleaning of a media
// column's item list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/json/json_read.h"
#include "core/json/json_objects.h"

namespace ostramere {

class Gpkg;
struct LayerInfo;
struct LayerTable;

// One page asked for. Members in the order of the record's keys.
struct RowQuery {
  std::uint32_t page = 0;
  // 0 counts as 1, anything above kMaxPageSize as kMaxPageSize.
  std::uint32_t page_size = 0;
  // A column of the table, or "attr." and a custom-attribute key; none sorts
  // by the fid column.
  std::optional<std::string> sort_column;
  bool sort_desc = false;
  std::optional<std::string> filter_column;
  // Text the column's value must contain; empty applies no filter.
  std::optional<std::string> filter_text;
};

inline constexpr std::uint32_t kMaxPageSize = 1000;

// One page answered.
struct RowPage {
  // Each row maps every result column to its value.
  std::vector<json::Json> rows;
  // Rows passing the filter, all of them, not only this page.
  std::uint64_t total = 0;
  std::uint32_t page = 0;
  std::uint32_t page_size = 0;
  // Result columns in display order.
  std::vector<std::string> columns;
};


// The item list of a media column without each item's "thumb" unless thumbs
// are wanted; text that is no JSON array comes back as that text.
json::Json child_items_json(std::string_view text, bool thumbs);

// A column shown in a page: not the geometry column, not the JSON column, not
// a thumbnail column.
bool is_attribute_column(std::string_view name, std::string_view geometry_column, std::string_view json_column);

// An SQL expression over the table alias "t" with the values its "?"
// placeholders take, in the order they appear.
struct SqlExpr {
  std::string sql;
  std::vector<std::string> params;
};

// The JSON path of one custom-attribute key, the key between double quotes so
// that "." or "[" inside it stay part of the name.
std::string attr_json_path(std::string_view key);

// The value of one custom attribute through attr_value (keys compared
// unescaped, as the feature's row shows them): null for a row whose JSON
// column is no valid JSON, so one damaged row never fails a whole page.
SqlExpr attr_expr(const LayerTable& layer, std::string_view key);

// A sort or filter column: "attr.{key}" for a custom attribute of the layer
// ("Unknown attribute {}" otherwise), or a column of the table, quoted
// whatever its name ("Unknown column {}" otherwise).
Result<SqlExpr> column_sql_expr(const LayerTable& layer, std::string_view name);

// The filter text as a LIKE pattern: "\", "%" and "_" match only themselves,
// the text may stand anywhere in the value.
std::string like_pattern(std::string_view text);

// One page of a table of the GeoPackage. The total of a (table, filter
// column, filter text) is counted once and kept in the GeoPackage's
// row_totals.
Result<RowPage> query_row_page(const Gpkg& gpkg, std::string_view table, const RowQuery& query);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::RowQuery> {
  using R = ostramere::RowQuery;
  static constexpr std::string_view name = "RowQuery";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      req<&R::page>("page"),
      req<&R::page_size>("page_size"),
      opt<&R::sort_column>("sort_column"),
      req<&R::sort_desc>("sort_desc"),
      opt<&R::filter_column>("filter_column"),
      opt<&R::filter_text>("filter_text"),
  });
};

// Each row is an object of its columns' values, its keys in ascending byte
// order.
template <>
struct ostramere::json::RecordSpec<ostramere::RowPage> {
  using R = ostramere::RowPage;
  static constexpr std::string_view name = "RowPage";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::rows, JsonObjects>("rows"),
      field<&R::total>("total"),
      field<&R::page>("page"),
      field<&R::page_size>("page_size"),
      field<&R::columns>("columns"),
  });
};
