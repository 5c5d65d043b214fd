/*
 * Writes GeoPackage files straight through SQLite, without GDAL, so tests can build layouts that
 * GDAL itself would not write. GpkgBuilder creates the metadata tables and the EPSG 4326 row on
 * construction; add_table() then registers each table in tables_, and add_feature(),
 * add_features() and add_registry_row() write rows through insert_row(), which also fills the
 * R*Tree and widens the table's extent. Geometries are encoded by write_wkb() and wrapped in the
 * GeoPackage binary header by gpkg_blob(). Prepared statements are cached by SQL text in
 * statements_, and finish(), which the destructor also calls, finalizes them, writes the extents
 * to gpkg_contents and closes the database, so finish() must come after the last insert.
 */
#include "tests/support/gpkg_builder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <bit>
#include <cstring>
#include <stdexcept>

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal.h"

extern char** environ;

namespace ostramere::testing {

namespace {

// The value is byte-swapped only when the requested byte order differs from the machine's, then
// appended as four raw bytes.
void put_u32(std::string& out, std::uint32_t v, bool le) {
  if (le != (std::endian::native == std::endian::little)) v = std::byteswap(v);
  out.append(reinterpret_cast<const char*>(&v), 4);
}

// The double's bit pattern is swapped as a 64-bit integer, so the eight bytes follow the requested
// byte order.
void put_double(std::string& out, double d, bool le) {
  auto bits = std::bit_cast<std::uint64_t>(d);
  if (le != (std::endian::native == std::endian::little)) bits = std::byteswap(bits);
  out.append(reinterpret_cast<const char*>(&bits), 8);
}

// These are the standard WKB type codes for two-dimensional geometries; write_wkb adds 1000 for Z
// and 2000 for M.
std::uint32_t base_code(geom::Kind k) {
  switch (k) {
    case geom::Kind::Point: return 1;
    case geom::Kind::LineString: return 2;
    case geom::Kind::Polygon: return 3;
    case geom::Kind::MultiPoint: return 4;
    case geom::Kind::MultiLineString: return 5;
    case geom::Kind::MultiPolygon: return 6;
    case geom::Kind::GeometryCollection: return 7;
  }
  return 7;
}

// Each geometry starts with a byte-order byte (1 = little endian) and its type code. Z and M come
// from the options, not from the geometry, so a 2D geometry written with o.z gets its stored z
// values.
void write_wkb(std::string& out, const geom::Geometry& g, const WkbOptions& o) {
  out.push_back(o.little_endian ? 1 : 0);
  put_u32(out, base_code(g.kind) + (o.z ? 1000 : 0) + (o.m ? 2000 : 0), o.little_endian);
  std::uint32_t index = 0;
  auto position = [&](const geom::Coord& c) {
    put_double(out, c.x, o.little_endian);
    put_double(out, c.y, o.little_endian);
    if (o.z) put_double(out, c.z, o.little_endian);
    // M holds the running count of positions within this call; a three-point line gets M 0, 1 and
    // 2, and every part of a multi geometry starts again at 0, because each recursive call has its
    // own index.
    if (o.m) put_double(out, static_cast<double>(index), o.little_endian);
    ++index;
  };
  auto positions = [&](const std::vector<geom::Coord>& cs) {
    put_u32(out, static_cast<std::uint32_t>(cs.size()), o.little_endian);
    for (const auto& c : cs) position(c);
  };
  switch (g.kind) {
    case geom::Kind::Point:
      if (g.coords.empty()) {
        // A point with no coordinates is written with NaN coordinates, the usual WKB form for an
        // empty point.
        position(geom::Coord{std::nan(""), std::nan(""), std::nan("")});
      } else {
        position(g.coords[0]);
      }
      break;
    case geom::Kind::LineString: positions(g.coords); break;
    case geom::Kind::Polygon:
      put_u32(out, static_cast<std::uint32_t>(g.rings.size()), o.little_endian);
      for (const auto& r : g.rings) positions(r);
      break;
    // All multi kinds and collections are written as a part count followed by each part as a
    // complete WKB geometry of its own.
    default:
      put_u32(out, static_cast<std::uint32_t>(g.parts.size()), o.little_endian);
      for (const auto& p : g.parts) write_wkb(out, p, o);
  }
}

void check(int rc, sqlite3* db, const std::string& what) {
  // SQLITE_DONE and SQLITE_ROW count as success, so the same check covers both prepare and step
  // results.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
  }
}

// Wraps the name in double quotes and doubles any quote inside it, so say "hi" becomes "say
// ""hi""".
std::string quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

// Dispatches on the active alternative of Value; SQLITE_TRANSIENT makes SQLite copy the text or
// blob, so the Value need not outlive the bind.
void bind_value(sqlite3_stmt* stmt, int i, const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    sqlite3_bind_null(stmt, i);
  } else if (auto* n = std::get_if<std::int64_t>(&v)) {
    sqlite3_bind_int64(stmt, i, *n);
  } else if (auto* d = std::get_if<double>(&v)) {
    sqlite3_bind_double(stmt, i, *d);
  } else if (auto* s = std::get_if<std::string>(&v)) {
    sqlite3_bind_text(stmt, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  } else {
    const auto& b = std::get<Blob>(v).bytes;
    sqlite3_bind_blob(stmt, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
}

}  // namespace

geom::Geometry point(double x, double y) {
  geom::Geometry g;
  g.kind = geom::Kind::Point;
  // The z of 0 only fills the field; has_z stays unset unless point_z sets it.
  g.coords = {{x, y, 0}};
  return g;
}

geom::Geometry point_z(double x, double y, double z) {
  geom::Geometry g = point(x, y);
  g.coords[0].z = z;
  g.has_z = true;
  return g;
}

geom::Geometry line(std::vector<geom::Coord> coords) {
  geom::Geometry g;
  g.kind = geom::Kind::LineString;
  g.coords = std::move(coords);
  return g;
}

geom::Geometry polygon(std::vector<std::vector<geom::Coord>> rings) {
  geom::Geometry g;
  g.kind = geom::Kind::Polygon;
  g.rings = std::move(rings);
  return g;
}

geom::Geometry multi(geom::Kind kind, std::vector<geom::Geometry> parts) {
  geom::Geometry g;
  g.kind = kind;
  g.parts = std::move(parts);
  return g;
}

// Five corners, the last repeating the first, so the ring is closed.
std::vector<geom::Coord> square(double x, double y, double size) {
  return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
}

std::string wkb(const geom::Geometry& g, const WkbOptions& options) {
  std::string out;
  write_wkb(out, g, options);
  return out;
}

// The header is "GP", version 0, a flags byte and the SRS id, then an optional envelope and the
// WKB. In the flags byte, bit 0 gives the byte order, bits 1 and up the envelope kind, and 0x10
// marks an empty geometry.
std::string gpkg_blob(const geom::Geometry& g, std::int32_t srs_id, const BlobOptions& o) {
  std::string out = "GP";
  out.push_back(0);
  auto box = geom::bounding_box(g);
  // A geometry without a bounding box gets no envelope and the empty flag, whatever o.envelope
  // asks for.
  int envelope = box ? o.envelope : 0;
  std::uint8_t flags = static_cast<std::uint8_t>((o.little_endian ? 1 : 0) | (envelope << 1) | (box ? 0 : 0x10));
  out.push_back(static_cast<char>(flags));
  put_u32(out, static_cast<std::uint32_t>(srs_id), o.little_endian);
  if (envelope > 0) {
    // The envelope order is min x, max x, min y, max y, while the box is stored as min x, min y,
    // max x, max y.
    put_double(out, (*box)[0], o.little_endian);
    put_double(out, (*box)[2], o.little_endian);
    put_double(out, (*box)[1], o.little_endian);
    put_double(out, (*box)[3], o.little_endian);
    static constexpr int kExtra[] = {0, 0, 2, 2, 4};
    // Envelope kinds 2 and 3 add a range of two doubles and kind 4 adds four, all written as
    // zeros; for example, kind 2 writes 4 + 2 = 6 doubles. Values above 4 get 4 extra doubles.
    for (int i = 0; i < kExtra[std::min(envelope, 4)]; ++i) put_double(out, 0, o.little_endian);
  }
  WkbOptions w = o.wkb;
  // The WKB inside always follows the header's byte order, overriding o.wkb.little_endian.
  w.little_endian = o.little_endian;
  out += wkb(g, w);
  return out;
}

// Only a header (envelope kind 1, SRS 4326) with the four bounds in GeoPackage order; no WKB
// follows it.
std::string envelope_header(double min_x, double max_x, double min_y, double max_y, bool little_endian) {
  std::string out = "GP";
  out.push_back(0);
  out.push_back(static_cast<char>((little_endian ? 1 : 0) | (1 << 1)));
  put_u32(out, 4326, little_endian);
  for (double d : {min_x, max_x, min_y, max_y}) put_double(out, d, little_endian);
  return out;
}

GpkgBuilder::GpkgBuilder(std::filesystem::path path) : path_(std::move(path)) {
  // A failed open still throws, with SQLite's message for db_.
  check(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db_, "open");
  exec(
      "PRAGMA application_id = 1196444487; PRAGMA user_version = 10300;"
      "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT "
      "NULL, organization_coordsys_id INTEGER, definition TEXT NOT NULL, description TEXT);"
      "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT "
      "UNIQUE, description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT "
      "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id "
      "INTEGER);"
      "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name "
      "TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, CONSTRAINT pk_geom_cols "
      "PRIMARY KEY (table_name, column_name));"
      "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', NULL);"
      "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', NULL);");
  // The EPSG 4326 row comes from GDAL, so constructing a builder sets GDAL up too.
  add_epsg(4326);
}

GpkgBuilder::~GpkgBuilder() {
  try {
    finish();
  } catch (...) {
  }
}

// INSERT OR REPLACE means adding an existing srs_id overwrites its row.
GpkgBuilder& GpkgBuilder::add_srs(std::int64_t srs_id, const std::string& name, const std::string& organization,
                                  std::int64_t organization_coordsys_id, const std::string& definition) {
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO gpkg_spatial_ref_sys VALUES (?1, ?2, ?3, ?4, ?5, NULL)", -1,
                           &stmt, nullptr),
        db_, "add_srs");
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, srs_id);
  sqlite3_bind_text(stmt, 3, organization.c_str(), -1, SQLITE_TRANSIENT);
  // An organization code of 0 or below is stored as NULL.
  if (organization_coordsys_id > 0) {
    sqlite3_bind_int64(stmt, 4, organization_coordsys_id);
  } else {
    sqlite3_bind_null(stmt, 4);
  }
  sqlite3_bind_text(stmt, 5, definition.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  check(rc, db_, "add_srs");
  return *this;
}

GpkgBuilder& GpkgBuilder::add_epsg(int code) {
  (void)require_gdal(gdal_setup_for_process());
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  if (OSRImportFromEPSG(srs, code) != OGRERR_NONE) {
    OSRDestroySpatialReference(srs);
    throw std::runtime_error("unknown EPSG code " + std::to_string(code));
  }
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  // A missing name or WKT becomes an empty string.
  std::string name = OSRGetName(srs) ? OSRGetName(srs) : "";
  std::string definition = wkt ? wkt : "";
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  return add_srs(code, name, "EPSG", code, definition);
}

// Columns are created in the order fid, geometry, then spec.columns, and insert_row binds them in
// that same order. A second table with the same name fails at CREATE TABLE, because exec throws.
GpkgBuilder& GpkgBuilder::add_table(const TableSpec& spec) {
  std::string ddl = "CREATE TABLE " + quote(spec.name) + " (";
  bool first = true;
  auto comma = [&] {
    if (!first) ddl += ", ";
    first = false;
  };
  if (spec.fid) {
    comma();
    ddl += quote(*spec.fid) + " INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
  }
  if (spec.geometry_column) {
    comma();
    ddl += quote(*spec.geometry_column) + " " + spec.geometry_type;
  }
  for (const auto& c : spec.columns) {
    comma();
    // A column with an empty type is created without a declared type.
    ddl += quote(c.name) + (c.type.empty() ? "" : " " + c.type);
  }
  ddl += ")";
  exec(ddl);
  if (spec.in_contents) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_,
                             "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) "
                             "VALUES (?1, ?2, ?3, ?4, ?5)",
                             -1, &stmt, nullptr),
          db_, "contents");
    sqlite3_bind_text(stmt, 1, spec.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, spec.data_type.c_str(), -1, SQLITE_TRANSIENT);
    // An empty identifier is stored as NULL.
    if (spec.identifier.empty()) {
      sqlite3_bind_null(stmt, 3);
    } else {
      sqlite3_bind_text(stmt, 3, spec.identifier.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_text(stmt, 4, spec.description.c_str(), -1, SQLITE_TRANSIENT);
    if (spec.srs_id) {
      sqlite3_bind_int64(stmt, 5, *spec.srs_id);
    } else {
      sqlite3_bind_null(stmt, 5);
    }
    int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    check(rc, db_, "contents");
  }
  if (spec.geometry_column) {
    // z and m are always written as 0, whatever the geometry holds; a missing srs_id is stored as
    // 0.
    sqlite3_stmt* stmt = statement("INSERT INTO gpkg_geometry_columns VALUES (?1, ?2, ?3, ?4, 0, 0)");
    sqlite3_bind_text(stmt, 1, spec.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, spec.geometry_column->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, spec.geometry_type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 4, spec.srs_id.value_or(0));
    check(sqlite3_step(stmt), db_, "geometry columns");
    if (spec.rtree) {
      // The R*Tree is named rtree_<table>_<column>, the same name insert_row builds when it adds
      // rows.
      exec("CREATE VIRTUAL TABLE " + quote("rtree_" + spec.name + "_" + *spec.geometry_column) +
           " USING rtree(id, minx, maxx, miny, maxy)");
    }
  }
  // The table's extent starts empty and grows as insert_row adds geometries.
  tables_[spec.name] = TableState{spec, std::nullopt};
  return *this;
}

// Only as many columns as there are values are named, so extra values are ignored and unnamed
// columns keep their defaults. With neither a geometry column nor values, the row is inserted with
// DEFAULT VALUES.
void GpkgBuilder::insert_row(TableState& t, const std::optional<geom::Geometry>& geometry,
                             const std::vector<Value>& values) {
  const TableSpec& spec = t.spec;
  std::string cols, params;
  int n = 0;
  auto add = [&](const std::string& name) {
    if (n) {
      cols += ", ";
      params += ", ";
    }
    cols += quote(name);
    params += "?" + std::to_string(++n);
  };
  if (spec.geometry_column) add(*spec.geometry_column);
  for (std::size_t i = 0; i < values.size() && i < spec.columns.size(); ++i) add(spec.columns[i].name);
  std::string sql = n ? "INSERT INTO " + quote(spec.name) + " (" + cols + ") VALUES (" + params + ")"
                      : "INSERT INTO " + quote(spec.name) + " DEFAULT VALUES";
  sqlite3_stmt* stmt = statement(sql);
  int i = 1;
  if (spec.geometry_column) {
    if (geometry) {
      bind_value(stmt, i, Blob{gpkg_blob(*geometry, static_cast<std::int32_t>(spec.srs_id.value_or(0)))});
    } else {
      sqlite3_bind_null(stmt, i);
    }
    ++i;
  }
  for (std::size_t v = 0; v < values.size() && v < spec.columns.size(); ++v) bind_value(stmt, i++, values[v]);
  check(sqlite3_step(stmt), db_, "insert " + spec.name);
  // Read right after the main insert, so the R*Tree row gets the new feature's id.
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  if (geometry && spec.geometry_column) {
    // Geometries without a bounding box add no R*Tree row and leave the extent unchanged.
    if (auto box = geom::bounding_box(*geometry)) {
      if (spec.rtree) {
        std::string rt = quote("rtree_" + spec.name + "_" + *spec.geometry_column);
        sqlite3_stmt* r = statement("INSERT INTO " + rt + " VALUES (?1, ?2, ?3, ?4, ?5)");
        sqlite3_bind_int64(r, 1, id);
        sqlite3_bind_double(r, 2, (*box)[0]);
        sqlite3_bind_double(r, 3, (*box)[2]);
        sqlite3_bind_double(r, 4, (*box)[1]);
        sqlite3_bind_double(r, 5, (*box)[3]);
        check(sqlite3_step(r), db_, "rtree");
      }
      if (!t.extent) {
        t.extent = box;
      } else {
        // Boxes merge as min/min/max/max; a point at (5, 5) followed by one at (6, 6) gives the
        // extent (5, 5, 6, 6).
        auto& e = *t.extent;
        e = {std::min(e[0], (*box)[0]), std::min(e[1], (*box)[1]), std::max(e[2], (*box)[2]),
             std::max(e[3], (*box)[3])};
      }
    }
  }
}

std::int64_t GpkgBuilder::add_feature(const std::string& table, const std::optional<geom::Geometry>& geometry,
                                      const std::vector<Value>& values) {
  // tables_.at throws std::out_of_range for a table that add_table never created.
  insert_row(tables_.at(table), geometry, values);
  return sqlite3_last_insert_rowid(db_);
}

void GpkgBuilder::add_features(
    const std::string& table, std::int64_t count,
    const std::function<std::pair<std::optional<geom::Geometry>, std::vector<Value>>(std::int64_t)>& make) {
  auto& t = tables_.at(table);
  // A single transaction around all rows keeps large batches fast; make(i) is called with i from 0
  // to count - 1.
  exec("BEGIN");
  for (std::int64_t i = 0; i < count; ++i) {
    auto [g, values] = make(i);
    insert_row(t, g, values);
  }
  exec("COMMIT");
}

GpkgBuilder& GpkgBuilder::add_registry_row(const std::string& table_slug, const std::string& name,
                                           const std::string& geometry_type,
                                           const std::optional<std::string>& definition,
                                           const std::string& registry_table) {
  // The registry table is created the first time it is used, as an attributes table with an "id"
  // key and four text columns.
  if (!tables_.contains(registry_table)) {
    TableSpec spec;
    spec.name = registry_table;
    spec.data_type = "attributes";
    spec.fid = "id";
    spec.geometry_column.reset();
    spec.srs_id.reset();
    spec.columns = {{"table_slug", "TEXT"}, {"name", "TEXT"}, {"geometry_type", "TEXT"}, {"definition", "TEXT"}};
    add_table(spec);
  }
  std::vector<Value> values = {table_slug, name, geometry_type, Value{}};
  // A missing definition stays NULL.
  if (definition) values[3] = *definition;
  insert_row(tables_.at(registry_table), std::nullopt, values);
  return *this;
}

GpkgBuilder& GpkgBuilder::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + text);
  }
  return *this;
}

// Statements are cached by SQL text and reset on each fetch, so a returned handle is only valid
// until the next statement() call with the same SQL.
sqlite3_stmt* GpkgBuilder::statement(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), db_, sql);
    it = statements_.emplace(sql, stmt).first;
  }
  sqlite3_reset(it->second);
  sqlite3_clear_bindings(it->second);
  return it->second;
}

void GpkgBuilder::finish() {
  // Returns at once when the database is already closed, so calling finish() and then the
  // destructor is harmless.
  if (!db_) return;
  // Cached statements are finalized before closing the database.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  for (const auto& [name, t] : tables_) {
    // An extent is written only for tables listed in gpkg_contents that asked for it and received
    // at least one geometry.
    if (!t.spec.contents_extent || !t.extent || !t.spec.in_contents) continue;
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db_,
                             "UPDATE gpkg_contents SET min_x = ?1, min_y = ?2, max_x = ?3, max_y = ?4 WHERE "
                             "table_name = ?5 AND min_x IS NULL",
                             -1, &stmt, nullptr),
          db_, "extent");
    for (int i = 0; i < 4; ++i) sqlite3_bind_double(stmt, i + 1, (*t.extent)[static_cast<std::size_t>(i)]);
    sqlite3_bind_text(stmt, 5, name.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    check(rc, db_, "extent");
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Names with spaces, both kinds of quote, SQL fragments, non-ASCII letters, a leading dash and
// punctuation, for checking that names are quoted and passed through correctly.
const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> names = {
      "my roads",
      R"(say "hi")",
      "o'clock",
      "a; DELETE FROM y",
      "Straße über Ærø",
      "-update",
      R"(x"; DROP TABLE y; --)",
      "what?#/100%",
  };
  return names;
}

// ogr2ogr is found through PATH and its standard output goes to /dev/null while errors still reach
// the test's stderr. A spawn failure, a failed wait, a signal or a nonzero exit all return false.
bool run_ogr2ogr(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ogr2ogr"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in `all`, which lives until the spawn has returned.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, "ogr2ogr", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes one "oak tree" feature at (5, 5), then 50 "pond" features at (6, 6) in one transaction;
// b's destructor then calls finish().
void write_parks_gpkg(const std::filesystem::path& path) {
  GpkgBuilder b(path);
  TableSpec parks;
  parks.name = "parks";
  parks.columns = {{"name", "TEXT"}};
  b.add_table(parks);
  b.add_feature("parks", point(5, 5), {std::string("oak tree")});
  b.add_features("parks", 50, [](std::int64_t i) {
    return std::pair{std::optional(point(6, 6)), std::vector<Value>{std::string("pond " + std::to_string(i))}};
  });
}

}  // namespace ostramere::testing
