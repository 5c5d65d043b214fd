/*
 * Reads MBTiles SQLite files opened read-only through sqlite::open_untrusted. open_mbtiles gathers
 * metadata rows, the tiles table's zoom range and count, the bounds and the format; for a vector
 * format it takes layers from the metadata's json vector_layers and, when that gives none, samples
 * one tile and decodes its layer names and keys under fixed limits. read_mbtiles_tile fetches one
 * tile's bytes by the table's flipped row. gzip_inflates_within measures a gzip stream's inflated
 * size without keeping it.
 */
#include "core/mbtiles/mbtiles_read.h"

#include "core/json/json_value.h"
#include <charconv>
#include <memory>
#include <set>

#include <protozero/pbf_reader.hpp>
#include <sqlite3.h>
#include <zlib.h>

#include "core/base/text.h"
#include "core/base/log.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace fs = std::filesystem;
using json::Json;

namespace {

// A sample tile beyond these bounds describes no layers: the summary's size
// must follow from what honest tiles hold, not from what a file claims. A
// few kilobytes of gzip can inflate to tens of megabytes of tiny layers.
constexpr std::size_t kMaxInflatedTile = 16u << 20;
// Past any of these counts, or with a layer name or key longer than kMaxSampleName bytes, the
// whole sample yields no layers.
constexpr std::size_t kMaxSampleLayers = 1000;
constexpr std::size_t kMaxLayerKeys = 1000;
constexpr std::size_t kMaxSampleKeys = 20000;
constexpr std::size_t kMaxSampleName = 1024;

struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

using sqlite::db_error;

// Through the one door for files from outside: read-only, hardened, waiting
// up to five seconds for a lock.
Result<sqlite::Connection> open_read_only(const fs::path& path) { return sqlite::open_untrusted(path); }

// A failed prepare gives an empty Stmt, which callers test as false; the database's error message
// is not read here.
Stmt prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return Stmt();
  return Stmt(s);
}

std::optional<std::int64_t> column_int(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(s, col);
}

// An optional "+" and digits only, at most 255.
std::optional<std::uint8_t> parse_u8(const std::string& text) {
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    // Checked by hand so spaces, a second sign and other characters are refused before from_chars:
    // '+12' gives 12, '+' alone gives none.
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits out of range set ec, and 256 and above are refused: '300' gives none.
  if (ec != std::errc() || ptr != digits.data() + digits.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> gunzip(const std::string& data) {
  z_stream zs{};
  // Window bits 15 plus 16 make zlib accept only a gzip wrapper around the deflate data.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
    // Output past kMaxInflatedTile stops inflation with rc still Z_OK, which then returns none.
    if (out.size() > kMaxInflatedTile) break;
    // All input is consumed while output still had room, so the data ended before the gzip
    // trailer.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // stream cut short
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

bool gzip_inflates_within(const std::string& data, std::size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::size_t total = 0;
  char buf[16384];
  int rc = Z_OK;
  // Stops as soon as total passes limit, so inflation goes at most one 16 KiB buffer beyond it.
  while (rc != Z_STREAM_END && total <= limit) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    total += sizeof buf - zs.avail_out;
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // stream cut short
  }
  inflateEnd(&zs);
  // True only for a complete stream inflating to at most limit bytes; limit 0 accepts only an
  // empty payload.
  return rc == Z_STREAM_END && total <= limit;
}

namespace {

struct TileLayer {
  std::string name;
  std::vector<std::string> keys;
};

// Only what the summary needs of a vector tile: each layer's name and keys.
std::optional<std::vector<TileLayer>> decode_layer_keys(const std::string& data) {
  // protozero throws on malformed protobuf; any exception makes the tile describe no layers.
  try {
    std::vector<TileLayer> layers;
    std::size_t total_keys = 0;
    protozero::pbf_reader tile(data);
    while (tile.next()) {
      // In a vector tile, field 3 of the tile is a layer; inside a layer, field 1 is its name and
      // field 3 a key.
      if (tile.tag() != 3 || tile.wire_type() != protozero::pbf_wire_type::length_delimited) {
        tile.skip();
        continue;
      }
      // Checked before adding, so exactly 1000 layers pass and a 1001st fails.
      if (layers.size() == kMaxSampleLayers) return std::nullopt;
      protozero::pbf_reader layer = tile.get_message();
      TileLayer out;
      // Views into data, which outlives this loop; duplicate keys are skipped before they count
      // toward any limit.
      std::set<std::string_view> seen;
      while (layer.next()) {
        if (layer.tag() == 1 && layer.wire_type() == protozero::pbf_wire_type::length_delimited) {
          out.name = layer.get_string();
          if (out.name.size() > kMaxSampleName) return std::nullopt;
        } else if (layer.tag() == 3 && layer.wire_type() == protozero::pbf_wire_type::length_delimited) {
          auto key = layer.get_view();
          if (key.size() > kMaxSampleName) return std::nullopt;
          if (!seen.insert(std::string_view(key.data(), key.size())).second) continue;
          // Counts distinct keys per layer and over the whole tile; reaching either limit fails
          // the sample.
          if (out.keys.size() == kMaxLayerKeys || ++total_keys > kMaxSampleKeys) return std::nullopt;
          out.keys.emplace_back(key.data(), key.size());
        } else {
          layer.skip();
        }
      }
      layers.push_back(std::move(out));
    }
    return layers;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::uint8_t> low8(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  // Keeps the low eight bits: 14 stays 14, 300 becomes 44, -1 becomes 255.
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(*v) & 0xFF);
}

std::vector<MbtilesVectorLayer> sample_tile_layers(sqlite3* db, std::optional<std::int64_t> lo_zoom,
                                                   std::optional<std::int64_t> hi_zoom) {
  // 128-bit so that adding two large int64 zooms cannot overflow before halving.
  const __int128 lo = lo_zoom.value_or(0);
  const __int128 hi = hi_zoom.value_or(14);
  // Missing bounds default to 0 and 14; tiles from zoom 4 to 10 give mid 7, and the lowest-zoom
  // tile at 7 or above is sampled.
  const auto mid = static_cast<std::int64_t>((lo + hi) / 2);
  Stmt s = prepare(db, "SELECT zoom_level, tile_data FROM tiles WHERE zoom_level >= ?1 ORDER BY zoom_level LIMIT 1");
  if (!s) return {};
  sqlite3_bind_int64(s.get(), 1, mid);
  if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 1) == SQLITE_NULL) return {};
  const std::int64_t zoom = sqlite3_column_int64(s.get(), 0);
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s.get(), 1));
  // sqlite3_column_blob gives a null pointer for a zero-length blob, read here as empty data.
  std::string data(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 1)));
  // The layers carry the file's whole zoom range, not the sampled tile's zoom.
  auto layers = layers_from_tile_data(data, lo_zoom, hi_zoom);
  if (!layers) return {};
  auto logger = log::get("ostramere_core::mbtiles");
  for (const auto& layer : *layers) logger->debug("vector layer {} derived from a z{} tile", layer.id, zoom);
  return *layers;
}

}  // namespace

std::optional<std::vector<MbtilesVectorLayer>> layers_from_tile_data(const std::string& tile,
                                                                     std::optional<std::int64_t> min_zoom,
                                                                     std::optional<std::int64_t> max_zoom) {
  std::string plain;
  const std::string* data = &tile;
  // Bytes 1F 8B are the gzip magic; any other data is decoded as an uncompressed tile.
  if (tile.size() >= 2 && static_cast<unsigned char>(tile[0]) == 0x1F && static_cast<unsigned char>(tile[1]) == 0x8B) {
    auto inflated = gunzip(tile);
    if (!inflated) return std::nullopt;
    plain = std::move(*inflated);
    data = &plain;
  }
  auto decoded = decode_layer_keys(*data);
  if (!decoded) return std::nullopt;
  std::vector<MbtilesVectorLayer> layers;
  for (auto& l : *decoded) {
    layers.push_back(MbtilesVectorLayer{std::move(l.name), low8(min_zoom), low8(max_zoom), std::move(l.keys)});
  }
  return layers;
}

std::vector<MbtilesVectorLayer> mbtiles_vector_layers(const Json& array) {
  std::vector<MbtilesVectorLayer> out;
  if (!array.is_array()) return out;
  auto zoom = [](const Json& obj, const char* key) -> std::optional<std::uint8_t> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return static_cast<std::uint8_t>(it->get<std::uint64_t>() & 0xFF);
    auto v = it->get<std::int64_t>();
    // Negative zooms give none; others keep their low eight bits, so 300 becomes 44.
    if (v < 0) return std::nullopt;
    return static_cast<std::uint8_t>(v & 0xFF);
  };
  for (const auto& el : array) {
    if (!el.is_object()) continue;
    auto id = el.find("id");
    // Entries that are not objects or lack a string id are dropped without failing the list.
    if (id == el.end() || !id->is_string()) continue;
    MbtilesVectorLayer layer;
    layer.id = id->get<std::string>();
    if (auto f = el.find("fields"); f != el.end() && f->is_object()) {
      for (auto it = f->begin(); it != f->end(); ++it) layer.fields.push_back(it.key());
      // Field names are sorted bytewise, since Json keeps them in the order the file listed them.
      std::sort(layer.fields.begin(), layer.fields.end());
    }
    layer.minzoom = zoom(el, "minzoom");
    layer.maxzoom = zoom(el, "maxzoom");
    out.push_back(std::move(layer));
  }
  return out;
}

Result<MbtilesSummary> open_mbtiles(const fs::path& path) {
  OST_TRY(auto db, open_read_only(path));
  MbtilesSummary summary;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT name, value FROM metadata", -1, &raw, nullptr) != SQLITE_OK) {
      return fail(db_error(db.get()));
    }
    Stmt s(raw);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      if (sqlite3_column_type(s.get(), 0) != SQLITE_TEXT || sqlite3_column_type(s.get(), 1) != SQLITE_TEXT) continue;
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)),
                       static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
      std::string value(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)),
                        static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 1)));
      // A repeated name keeps the value of the row read last.
      summary.metadata.insert_or_assign(std::move(name), std::move(value));
    }
  }
  std::optional<std::int64_t> lo_zoom, hi_zoom;
  // A failed prepare or step leaves both zooms none; the summary then relies on metadata alone for
  // its zoom range.
  if (Stmt s = prepare(db.get(), "SELECT MIN(zoom_level), MAX(zoom_level) FROM tiles")) {
    if (sqlite3_step(s.get()) == SQLITE_ROW) {
      lo_zoom = column_int(s.get(), 0);
      hi_zoom = column_int(s.get(), 1);
    }
  }
  if (Stmt s = prepare(db.get(), "SELECT COUNT(*) FROM tiles")) {
    if (sqlite3_step(s.get()) == SQLITE_ROW) summary.tile_count = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0));
  }
  auto meta = [&](const char* key) -> std::optional<std::string> {
    auto it = summary.metadata.find(key);
    if (it == summary.metadata.end()) return std::nullopt;
    return it->second;
  };
  if (auto bounds = meta("bounds")) {
    std::vector<double> numbers;
    std::size_t start = 0;
    // Splits on commas, the text after the last comma being the final piece; pieces that do not
    // parse are dropped.
    while (start <= bounds->size()) {
      auto comma = bounds->find(',', start);
      if (comma == std::string::npos) comma = bounds->size();
      if (auto n = parse_number_text(std::string_view(*bounds).substr(start, comma - start))) numbers.push_back(*n);
      start = comma + 1;
    }
    // Only exactly four parsed numbers set the bounds: '-180,-85,180,85' does, '1,2,3' leaves them
    // unset.
    if (numbers.size() == 4) summary.bounds = std::array<double, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
  }
  summary.format = meta("format");
  if (summary.format) {
    const std::string f = ascii_lower(*summary.format);
    summary.is_vector = f == "pbf" || f == "mvt";
  }
  if (summary.is_vector) {
    if (auto text = meta("json")) {
      // Unparseable or over-deep json becomes a null value and is then ignored as not an object.
      Json parsed = json::parse_bounded(*text).value_or(Json());
      if (parsed.is_object()) {
        if (auto it = parsed.find("vector_layers"); it != parsed.end() && it->is_array()) {
          summary.vector_layers = mbtiles_vector_layers(*it);
        }
      }
    }
    // Sampling also runs when vector_layers is present but none of its entries survive.
    if (summary.vector_layers.empty()) summary.vector_layers = sample_tile_layers(db.get(), lo_zoom, hi_zoom);
  }
  summary.name = meta("name");
  auto min_text = meta("minzoom");
  // Metadata zooms take precedence; text that is not a plain number up to 255 falls back to the
  // tiles table's bound.
  summary.min_zoom = min_text ? parse_u8(*min_text) : std::nullopt;
  if (!summary.min_zoom) summary.min_zoom = low8(lo_zoom);
  auto max_text = meta("maxzoom");
  summary.max_zoom = max_text ? parse_u8(*max_text) : std::nullopt;
  if (!summary.max_zoom) summary.max_zoom = low8(hi_zoom);
  return summary;
}

Result<std::optional<std::string>> read_mbtiles_tile(const fs::path& path, std::uint32_t z, std::uint32_t x,
                                                     std::uint32_t y) {
  // Beyond zoom 62 the flipped row does not fit the arithmetic; no such tile.
  if (z > 62) return std::optional<std::string>();
  OST_TRY(auto db, open_read_only(path));
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(),
                         "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return fail(db_error(db.get()));
  }
  Stmt s(raw);
  // The table counts rows from the bottom: row is 2^z - 1 - y, so at z 2, y 0 becomes row 3.
  const std::int64_t row = ((std::int64_t{1} << z) - 1) - static_cast<std::int64_t>(y);
  sqlite3_bind_int64(s.get(), 1, z);
  sqlite3_bind_int64(s.get(), 2, x);
  sqlite3_bind_int64(s.get(), 3, row);
  int rc = sqlite3_step(s.get());
  // No matching row is not an error: the result simply holds no tile.
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return fail(db_error(db.get()));
  if (sqlite3_column_type(s.get(), 0) != SQLITE_BLOB) {
    return fail(CoreError::database("tile_data is not a blob"));
  }
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s.get(), 0));
  return std::optional<std::string>(
      std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0))));
}

}  // namespace ostramere
