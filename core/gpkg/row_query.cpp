/*
 * Builds one page of a layer's attribute table as SQL and reads it into JSON rows. query_row_page
 * finds the layer, takes the select list from page_columns, the WHERE from filter_clause and the
 * ORDER BY from order_clause, then counts the total through page_total and runs the page with
 * LIMIT and OFFSET on one leased read connection. Each SqlExpr carries its placeholder values, and
 * append joins text and values together, so the order in which pieces are appended is the order in
 * which values are bound. Sort and filter names pass through column_sql_expr, so only known
 * columns and attribute keys reach the SQL text.
 */
#include "core/gpkg/row_query.h"

#include "core/json/json_value.h"

#include <algorithm>
#include <map>

#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"
#include "core/base/text.h"
#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

// Both page_columns and column_sql_expr use this prefix, so a result column name a page shows can
// be sent back as a sort or filter column.
constexpr std::string_view kAttrPrefix = "attr.";

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Values are bound as text to placeholders 1 to n in list order, and the first failing bind
// returns its error; query_row_page binds LIMIT and OFFSET after these.
Status bind_all(sqlite::Statement& stmt, const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    OST_CHECK(stmt.bind_text(static_cast<int>(i) + 1, params[i]));
  }
  return {};
}

// Text and values move together, so each "?" in the appended SQL keeps its own value.
void append(SqlExpr& into, const SqlExpr& part) {
  into.sql += part.sql;
  into.params.insert(into.params.end(), part.params.begin(), part.params.end());
}

// The ORDER BY expression when no sort column is asked for.
std::string fid_order_expr(const LayerTable& layer) {
  if (auto expr = fid_expression(layer, "t")) return *expr;
  return "t." + sqlite::quote_identifier(layer.fid_column);
}

}  // namespace

json::Json child_items_json(std::string_view text, bool thumbs) {
  auto bounded = json::parse_bounded(text);
  // Text that fails the bounded parse or is no array comes back as lossily decoded text, so one
  // bad value never fails the row.
  if (!bounded || !bounded->is_array()) return utf8_lossy(text);
  json::Json parsed = std::move(*bounded);
  if (!thumbs) {
    for (auto& item : parsed) {
      if (item.is_object()) item.erase("thumb");
    }
  }
  return parsed;
}

bool is_attribute_column(std::string_view name, std::string_view geometry_column, std::string_view json_column) {
  return name != geometry_column && name != json_column && !is_thumbnail_column(name);
}

// Only a double quote or a backslash gets a backslash before it; for example, the key a"b gives
// $."a\"b".
std::string attr_json_path(std::string_view key) {
  std::string path = "$.\"";
  for (char c : key) {
    if (c == '"' || c == '\\') path += '\\';
    path += c;
  }
  path += '"';
  return path;
}

SqlExpr attr_expr(const LayerTable& layer, std::string_view key) {
  // The key is bound as a parameter and never written into the SQL. Both callers check json_column
  // before calling, so the empty fallback name is not reached from them.
  const std::string column = "t." + sqlite::quote_identifier(layer.json_column.value_or(""));
  return {"attr_value(" + column + ", ?)", {std::string(key)}};
}

Result<SqlExpr> column_sql_expr(const LayerTable& layer, std::string_view name) {
  if (name.starts_with(kAttrPrefix)) {
    std::string_view key = name.substr(kAttrPrefix.size());
    // A key counts only when the layer has a JSON column and attr_keys lists the key.
    if (layer.json_column && contains(layer.attr_keys, key)) return attr_expr(layer, key);
    return fail(CoreError::not_found("Unknown attribute " + std::string(name)));
  }
  // The name must be listed in layer.columns before it is quoted into the SQL.
  if (contains(layer.columns, name)) {
    return SqlExpr{"t." + sqlite::quote_identifier(name), {}};
  }
  return fail(CoreError::not_found("Unknown column " + std::string(name)));
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    // For example, 50%_a becomes %50\%\_a%, which filter_clause pairs with ESCAPE '\'.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

namespace {

// The select list of a page and its result column names: the attribute
// columns, then the custom attributes. A table whose every column is hidden
// selects NULL and shows no column.
struct PageColumns {
  SqlExpr select;
  std::vector<std::string> names;
};

PageColumns page_columns(const LayerTable& layer) {
  PageColumns out;
  const std::string geometry_column = layer.geometry_column.value_or("");
  const std::string json_column = layer.json_column.value_or("");
  for (const auto& c : layer.columns) {
    if (!is_attribute_column(c, geometry_column, json_column)) continue;
    // The comma goes before every item except the first; names grows in step with the select text,
    // so its size tells whether an item came before.
    if (!out.names.empty()) out.select.sql += ", ";
    out.select.sql += "t." + sqlite::quote_identifier(c) + " AS " + sqlite::quote_identifier(c);
    out.names.push_back(c);
  }
  if (layer.json_column) {
    for (const auto& key : layer.attr_keys) {
      if (!out.names.empty()) out.select.sql += ", ";
      append(out.select, attr_expr(layer, key));
      std::string name = std::string(kAttrPrefix) + key;
      out.select.sql += " AS " + sqlite::quote_identifier(name);
      out.names.push_back(std::move(name));
    }
  }
  // Without this, the statement would read SELECT FROM, which is not valid SQL; query_row_page
  // then reads these rows with has_columns false, so each row is an empty object.
  if (out.names.empty()) out.select.sql = "NULL";
  return out;
}

// " WHERE ..." when a filter applies (a column and a text that is not empty).
Result<SqlExpr> filter_clause(const LayerTable& layer, const RowQuery& query) {
  SqlExpr where;
  // The empty SqlExpr appends nothing to the query and binds no value.
  if (!query.filter_column || !query.filter_text || query.filter_text->empty()) return where;
  OST_TRY(SqlExpr e, column_sql_expr(layer, *query.filter_column));
  where.sql = " WHERE CAST(";
  append(where, e);
  where.sql += " AS TEXT) LIKE ? ESCAPE '\\'";
  where.params.push_back(like_pattern(*query.filter_text));
  return where;
}

// " ORDER BY ...": the sort column asked for, else the fid.
Result<SqlExpr> order_clause(const LayerTable& layer, const RowQuery& query) {
  SqlExpr order;
  if (!query.sort_column) {
    order.sql = " ORDER BY " + fid_order_expr(layer);
    return order;
  }
  OST_TRY(SqlExpr e, column_sql_expr(layer, *query.sort_column));
  order.sql = " ORDER BY ";
  append(order, e);
  order.sql += query.sort_desc ? " DESC" : " ASC";
  return order;
}

// The rows passing the filter, counted once per (table, filter column,
// filter text) for the life of the GeoPackage.
Result<std::uint64_t> page_total(const Gpkg& gpkg, sqlite::Connection& conn, const LayerTable& layer,
                                 const RowQuery& query, const std::string& from, const SqlExpr& where) {
  // A missing filter column or text keys as "". The count does not depend on the sort, so one
  // cached total serves every sort order and page.
  const RowTotalKey key{layer.table, query.filter_column.value_or(""), query.filter_text.value_or("")};
  if (auto known = gpkg.row_totals().find(key)) return *known;
  OST_TRY(auto count, conn.prepare_cached("SELECT COUNT(*)" + from + where.sql));
  OST_CHECK(bind_all(*count, where.params));
  OST_TRY(bool row, count->step());
  // No row gives 0, and a negative count is clamped to 0 before the unsigned cast.
  const std::int64_t n = row ? count->column_int64(0) : 0;
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
  gpkg.row_totals().keep(key, total);
  return total;
}

// Each row of the statement as an object of its columns in ascending byte
// order; item lists without their thumbnails.
Result<std::vector<json::Json>> read_page_rows(sqlite::Statement& stmt, const LayerTable& layer, bool has_columns) {
  // Names and the item-list flags are read once per statement, not once per row.
  const int n = stmt.column_count();
  std::vector<std::string> names;
  std::vector<bool> items;
  for (int i = 0; i < n; ++i) {
    names.push_back(stmt.column_name(i));
    items.push_back(is_child_items_column(layer.columns, names.back()));
  }
  std::vector<json::Json> rows;
  while (true) {
    OST_TRY(bool more, stmt.step());
    if (!more) break;
    // std::map orders keys by byte, so each row's keys come out ascending whatever the select
    // order.
    std::map<std::string, json::Json> values;
    if (has_columns) {
      for (int i = 0; i < n; ++i) {
        // Only text values of item-list columns are parsed; false drops each item's "thumb".
        if (items[i] && stmt.column_type(i) == SQLITE_TEXT) {
          values[names[i]] = child_items_json(stmt.column_text(i), false);
        } else {
          values[names[i]] = sqlite::column_to_json(stmt, i);
        }
      }
    }
    json::Json row = json::Json::object();
    for (auto& [name, value] : values) row[name] = std::move(value);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Result<RowPage> query_row_page(const Gpkg& gpkg, std::string_view table, const RowQuery& query) {
  const LayerInfo* layer = find_layer(gpkg.layers(), table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + std::string(table)));
  // For example, a page_size of 0 becomes 1, and 5000 becomes 1000.
  const std::uint32_t size = std::clamp<std::uint32_t>(query.page_size, 1, kMaxPageSize);
  PageColumns columns = page_columns(*layer);
  // The filter is resolved before the sort, so its error wins.
  OST_TRY(SqlExpr where, filter_clause(*layer, query));
  OST_TRY(SqlExpr order, order_clause(*layer, query));

  const std::string from = " FROM " + sqlite::quote_identifier(layer->table) + " t";
  OST_TRY(auto conn, gpkg.read());
  // One lease and one budget scope cover both the count and the page, and a failed count fails the
  // whole request.
  sqlite::BudgetScope budget(*conn, sqlite::table_label(layer->table));
  OST_TRY(std::uint64_t total, page_total(gpkg, *conn, *layer, query, from, where));

  SqlExpr sql{"SELECT ", {}};
  append(sql, columns.select);
  sql.sql += from;
  append(sql, where);
  append(sql, order);
  sql.sql += " LIMIT ? OFFSET ?";
  OST_TRY(auto stmt, conn->prepare_cached(sql.sql));
  OST_CHECK(bind_all(*stmt, sql.params));
  // LIMIT follows every filter value; with one filter value, LIMIT is placeholder 2 and OFFSET is
  // placeholder 3.
  const int limit_index = static_cast<int>(sql.params.size()) + 1;
  OST_CHECK(stmt->bind_int64(limit_index, size));
  // The product is computed in 64 bits, and even the largest page index times 1000 fits; for
  // example, page 3 with size 50 gives an offset of 150.
  OST_CHECK(stmt->bind_int64(limit_index + 1, static_cast<std::int64_t>(query.page) * size));

  RowPage page;
  OST_TRY(page.rows, read_page_rows(*stmt, *layer, !columns.names.empty()));
  page.total = total;
  page.page = query.page;
  page.page_size = size;
  page.columns = std::move(columns.names);
  return page;
}

}  // namespace ostramere
