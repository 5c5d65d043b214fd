#include "core/gpkg/search.h"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/gdal/transform.h"
#include "core/gpkg/search_index.h"

namespace ostramere {

namespace {

constexpr const char* kSearchSql =
    "SELECT table_name, fid, lon, lat, title, snippet(fts, 5, '[', ']', '...', 12), bm25(fts) FROM idx.fts "
    "WHERE fts MATCH ?1 ORDER BY bm25(fts) LIMIT ?2";

bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Code point at byte i of s and the byte after it; invalid bytes read as a
// negative value one byte long.
UChar32 next_code_point(std::string_view s, std::int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
  return c;
}

std::string_view trim_to_alphanumeric(std::string_view piece) {
  std::int32_t begin = 0;
  const auto size = static_cast<std::int32_t>(piece.size());
  while (begin < size) {
    std::int32_t next = begin;
    if (is_alphanumeric(next_code_point(piece, next))) break;
    begin = next;
  }
  std::int32_t end = size;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(piece.data()), begin, prev, c);
    if (is_alphanumeric(c)) break;
    end = prev;
  }
  return piece.substr(begin, end - begin);
}

// A hit from one result row, or none for a row whose values are not of the
// kinds the index writes.
std::optional<SearchHit> read_hit(const sqlite::Statement& stmt, const std::string& source) {
  auto is = [&](int i, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), stmt.column_type(i)) != types.end();
  };
  if (!is(0, {SQLITE_TEXT}) || !is(1, {SQLITE_INTEGER}) || !is(2, {SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT}) ||
      !is(3, {SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT}) || !is(4, {SQLITE_NULL, SQLITE_TEXT}) ||
      !is(5, {SQLITE_NULL, SQLITE_TEXT}) || !is(6, {SQLITE_INTEGER, SQLITE_FLOAT})) {
    return std::nullopt;
  }
  SearchHit hit;
  hit.source = source;
  hit.table = stmt.column_text(0);
  hit.fid = stmt.column_int64(1);
  if (stmt.column_type(2) != SQLITE_NULL) hit.lon = stmt.column_double(2);
  if (stmt.column_type(3) != SQLITE_NULL) hit.lat = stmt.column_double(3);
  hit.title = stmt.column_text_or_null(4);
  hit.snippet = stmt.column_text(5);
  hit.rank = stmt.column_double(6);
  return hit;
}

// A view may multiply the rows of its tables without end; it is read for
// the index up to as many rows as the file's tables hold together (at least
// as many as a layer indexed at opening may have). Tables have no cap.
Result<std::optional<std::uint64_t>> view_row_cap(const sqlite::Connection& read, const std::vector<LayerInfo>& layers,
                                                  const std::string& table) {
  OST_TRY(auto stmt, read.prepare("SELECT name FROM sqlite_master WHERE type = 'view'"));
  std::set<std::string> views;
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    views.insert(stmt.column_text(0));
  }
  if (!views.contains(table)) return std::nullopt;
  std::uint64_t held = 0;
  for (const auto& layer : layers) {
    if (!views.contains(layer.table)) held += layer.feature_count;
  }
  return std::max(held, kSearchIndexFeatureLimit);
}

}  // namespace

std::vector<std::string> search_text_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < size) {
    // Skip a run of white space, then take the piece up to the next one.
    std::int32_t start = i;
    UChar32 c = next_code_point(text, i);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    std::int32_t end = i;
    while (i < size) {
      std::int32_t next = i;
      c = next_code_point(text, next);
      if (c >= 0 && u_isUWhiteSpace(c)) break;
      i = end = next;
    }
    auto piece = trim_to_alphanumeric(text.substr(start, end - start));
    if (piece.empty()) continue;
    std::string token;
    for (char ch : piece) {
      token += ch;
      if (ch == '"') token += '"';
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::string search_match_query(const std::vector<std::string>& tokens) {
  std::string query;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) query += ' ';
    query += '"' + tokens[i] + '"';
  }
  if (!tokens.empty()) query += '*';
  return query;
}

Result<std::vector<SearchHit>> search_gpkg(const Gpkg& gpkg, std::string_view text, std::uint32_t limit) {
  auto tokens = search_text_tokens(text);
  if (tokens.empty()) return std::vector<SearchHit>{};
  const std::string query = search_match_query(tokens);

  std::vector<SearchHit> hits;
  auto conn = gpkg.search_connection();
  OST_TRY(auto stmt, conn->prepare_cached(kSearchSql));
  OST_CHECK(stmt->bind_text(1, query));
  OST_CHECK(stmt->bind_int64(2, limit == 0 ? 1 : static_cast<std::int64_t>(limit)));
  while (true) {
    auto row = stmt->step();
    // A row that cannot be read is passed over; a failing step ends the
    // statement, so what was read so far is the answer.
    if (!row || !*row) break;
    if (auto hit = read_hit(*stmt, gpkg.source())) hits.push_back(std::move(*hit));
  }
  return hits;
}

Result<std::vector<SearchHit>> search_gpkgs(const std::vector<std::shared_ptr<Gpkg>>& gpkgs, std::string_view text,
                                            std::uint32_t limit) {
  std::vector<SearchHit> all;
  for (const auto& gpkg : gpkgs) {
    if (!gpkg) continue;
    OST_TRY(auto hits, search_gpkg(*gpkg, text, limit));
    std::move(hits.begin(), hits.end(), std::back_inserter(all));
  }
  // Ranks that do not compare (NaN) count as equal to everything before them.
  std::stable_sort(all.begin(), all.end(), [](const SearchHit& a, const SearchHit& b) {
    return a.rank < b.rank;
  });
  if (all.size() >= limit) all.resize(limit);
  return all;
}

Result<std::uint64_t> index_gpkg_layer(Gpkg& gpkg, std::string_view table) {
  const LayerInfo* layer = find_layer(gpkg.layers(), table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + std::string(table)));
  return gpkg.index_once(layer->table, [&]() -> Result<std::uint64_t> {
    OST_TRY(auto read, gpkg.read());
    SearchFillLimits limits;
    OST_TRY(limits.max_rows, view_row_cap(*read, gpkg.layers(), layer->table));
    const std::optional<std::int64_t> srs = search_srs_id(*layer);
    const CrsTable& systems = gpkg.crs_table();
    const bool resolved = systems.with_crs(srs, [](const ResolvedCrs* crs) { return crs != nullptr; });
    // The system's transform is taken for one batch at a time, and so is the
    // search connection: tiles of the same system and searches wait for a
    // batch, not for the layer.
    SearchToWgs84 to_wgs84 = [&](std::span<double> x, std::span<double> y) {
      return systems.with_crs(srs, [&](const ResolvedCrs* crs) {
        return crs && transform_coords(crs->to_wgs84_handle(), x, y);
      });
    };
    auto added = read_search_entries(*read, *layer, resolved ? &to_wgs84 : nullptr,
                                     [&](std::span<const SearchEntry> batch) {
                                       return insert_search_entries(*gpkg.search_connection(), layer->table, batch);
                                     },
                                     limits);
    if (!added) (void)remove_search_entries(*gpkg.search_connection(), layer->table);
    return added;
  });
}

}  // namespace ostramere
