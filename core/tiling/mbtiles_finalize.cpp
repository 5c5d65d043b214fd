/*
 * Writes the provenance, name, format and extent rows into a built MBTiles file's metadata table,
 * then reads the file back into an MbtilesResult. set_metadata replaces a key by deleting before
 * inserting, so each key keeps one row when every write goes through it. The readers return
 * nothing rather than fail on a missing row or text they cannot parse, and finalize_mbtiles then
 * falls back to the request's values.
 */
#include "core/tiling/mbtiles_finalize.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/json/plain_decimal.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

// Joins the sources' file names, so a.tif and b.tif give "a.tif + b.tif". A single inputs entry
// names input_path instead.
std::string source_names(const ConvertOptions& options) {
  std::vector<std::string> paths;
  if (options.inputs && options.inputs->size() >= 2) {
    paths = *options.inputs;
  } else {
    paths = {options.input_path};
  }
  std::string out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += " + ";
    out += utf8_lossy(fs::path(paths[i]).filename().string());
  }
  return out;
}

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // A clock before the epoch is clamped to it; the text is UTC as YYYY-MM-DDThh:mm:ssZ.
  if (seconds < 0) seconds = 0;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(trim_white(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

// A path ending in a separator gives an empty name. Otherwise the result is the file name without
// its last extension.
std::string mbtiles_default_name(const fs::path& path) { return path.filename().empty() ? "" : path.stem().string(); }

Status set_metadata(const sqlite::Connection& conn, std::string_view key, std::string_view value) {
  OST_TRY(auto del, conn.prepare("DELETE FROM metadata WHERE name = ?1"));
  OST_CHECK(del.bind_text(1, key));
  OST_CHECK(del.step());
  OST_TRY(auto ins, conn.prepare("INSERT INTO metadata (name, value) VALUES (?1, ?2)"));
  OST_CHECK(ins.bind_text(1, key));
  OST_CHECK(ins.bind_text(2, value));
  OST_CHECK(ins.step());
  return {};
}

std::optional<std::string> get_metadata(const sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM metadata WHERE name = ?1");
  // Failing to prepare, bind or step, or finding no row, all read as absent.
  if (!stmt || !stmt->bind_text(1, key)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->column_text_or_null(0);
}

Result<std::uint64_t> count_tile_rows(const sqlite::Connection& conn) {
  OST_TRY(auto stmt, conn.prepare("SELECT COUNT(*) FROM tiles"));
  OST_TRY(bool row, stmt.step());
  // No row yields a count of 0 rather than an error.
  if (!row) return 0;
  return static_cast<std::uint64_t>(stmt.column_int64(0));
}

std::string format_or_default(const std::optional<std::string>& format, TileFormat requested) {
  return format ? *format : std::string(tile_format_gdal_name(requested));
}

std::optional<std::uint8_t> parse_zoom_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  // Takes an optional leading + and then digits only: "+12" gives 12, while "256", "-1" and ""
  // give none. The running check stops before overflow.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::array<double, 4>> parse_bounds_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<double> numbers;
  std::string_view rest = *text;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Pieces that don't parse are dropped, not failed: "1,x,2,3,4" still gives four numbers, while
    // three or five valid pieces give none.
    if (auto n = parse_number_text(rest.substr(0, comma))) numbers.push_back(*n);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (numbers.size() != 4) return std::nullopt;
  return std::array<double, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

Result<MbtilesResult> finalize_mbtiles(const fs::path& path, const ConvertOptions& options,
                                       const RasterInspection& inspection,
                                       const std::optional<std::array<double, 4>>& bounds, std::string_view version) {
  OST_TRY(sqlite::Connection conn, sqlite::open_owned(path));
  OST_CHECK(set_metadata(conn, "generator", fmt::format("Ostramere {}", version)));
  OST_CHECK(set_metadata(conn, "ostramere:source", source_names(options)));
  OST_CHECK(set_metadata(conn, "ostramere:source_crs", inspection.crs_name));
  OST_CHECK(set_metadata(conn, "ostramere:created", utc_now_text()));
  if (auto name = trimmed_text(options.name)) OST_CHECK(set_metadata(conn, "name", *name));
  // GDAL's MBTiles driver writes the WebP tiles asked of it but names them
  // "png"; readers pick their decoder by this row.
  if (options.format == TileFormat::Webp) OST_CHECK(set_metadata(conn, "format", "webp"));
  if (bounds) {
    const auto& b = *bounds;
    auto plain = [](double v) { return json::format_plain_decimal(v); };
    OST_CHECK(set_metadata(conn, "bounds", fmt::format("{},{},{},{}", plain(b[0]), plain(b[1]), plain(b[2]), plain(b[3]))));
    // The center is the box's midpoint, paired with the requested minimum zoom.
    OST_CHECK(set_metadata(conn, "center", fmt::format("{},{},{}", plain((b[0] + b[2]) / 2), plain((b[1] + b[3]) / 2),
                                                       options.min_zoom)));
  }
  MbtilesResult result;
  result.format = format_or_default(get_metadata(conn, "format"), options.format);
  // A minzoom or maxzoom row already in the file wins, so the minzoom set by build_lower_zooms is
  // what gets reported.
  result.min_zoom = parse_zoom_text(get_metadata(conn, "minzoom")).value_or(options.min_zoom);
  result.max_zoom = parse_zoom_text(get_metadata(conn, "maxzoom")).value_or(options.max_zoom);
  result.bounds = parse_bounds_text(get_metadata(conn, "bounds"));
  OST_TRY(result.tile_count, count_tile_rows(conn));
  return result;
}

}  // namespace ostramere
