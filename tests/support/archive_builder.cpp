/*
 * Builds test fixtures: GeoPackages through GpkgBuilder, MBTiles through the small SQLite wrapper
 * Db, vector tiles with protozero, and survey archives zipped with libzip, while raw_zip assembles
 * ZIP bytes by hand. write_archive writes each GeoPackage or MBTiles file into a scratch directory
 * and reads its bytes back. It collects every entry into buffers it owns and zips them all at the
 * end. The survey GeoPackage's SHA-256 feeds metadata.json's "gpkg_hash" and is also the return
 * value. Every failure throws std::runtime_error, so callers see exceptions rather than error
 * codes.
 */
#include "tests/support/archive_builder.h"

#include <cstring>
#include <fstream>
#include <list>
#include <random>
#include <sstream>
#include <stdexcept>

#include <protozero/pbf_writer.hpp>
#include <sqlite3.h>
#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include "core/archive/backup_meta.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

namespace {

// Every fixture helper reports failure through this throw, with the message prefixed by "fixture:
// ".
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("fixture: " + what);
}

// Owns one SQLite connection to a freshly created file, closed in the destructor; exec runs SQL
// batches, run runs one parameterised statement.
class Db {
 public:
  explicit Db(const fs::path& path) {
    // Removing the file first keeps a fixture from building on top of tables left by an earlier
    // run.
    fs::remove(path);
    check(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "open " + path.string());
    exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;");  // fixtures need no durability
  }
  ~Db() { sqlite3_close_v2(db_); }
  void exec(const std::string& sql) {
    char* err = nullptr;
    // The SQLite message is copied before sqlite3_free, and the failing SQL is added to the
    // exception text.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("fixture SQL failed: " + msg + " in " + sql);
    }
  }
  // Runs one statement with text, integer, real, blob or NULL parameters.
  struct Value {
    // Only the field that matches kind is read; Text and Blob both carry their bytes in s.
    enum { Null, Int, Real, Text, Blob } kind = Null;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
  };
  // Binds values to ?1..?n by position, since index k binds at k + 1. The statement must finish in
  // one step with SQLITE_DONE, so a statement that returns rows fails the check. It is finalized
  // before the check, so a throw leaves nothing open.
  void run(const std::string& sql, const std::vector<Value>& values) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK, sqlite3_errmsg(db_));
    for (std::size_t k = 0; k < values.size(); ++k) {
      const auto& v = values[k];
      int at = static_cast<int>(k + 1);
      switch (v.kind) {
        case Value::Null: sqlite3_bind_null(st, at); break;
        case Value::Int: sqlite3_bind_int64(st, at, v.i); break;
        case Value::Real: sqlite3_bind_double(st, at, v.d); break;
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value may go away before
        // sqlite3_step.
        case Value::Text: sqlite3_bind_text(st, at, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        case Value::Blob: sqlite3_bind_blob(st, at, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
      }
    }
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    check(rc == SQLITE_DONE, sql + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// The braces follow the member order kind, i, d, s.
Db::Value int_v(std::int64_t i) { return {Db::Value::Int, i, 0, {}}; }
Db::Value text_v(std::string s) { return {Db::Value::Text, 0, 0, std::move(s)}; }
Db::Value blob_v(std::string s) { return {Db::Value::Blob, 0, 0, std::move(s)}; }

// Appends the value's raw bytes in host order; put<std::uint16_t>(out, 20) appends 0x14 0x00 on a
// little-endian host.
template <class T>
void put(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));  // little-endian hosts only, as the fixtures run here
  out.append(bytes, sizeof(T));
}

geom::Geometry fixture_geometry(const std::string& type, double x, double y) {
  // A line runs from (x, y) to (x + 0.5, y + 0.5); any type name other than LINESTRING or POLYGON
  // yields a point.
  if (type == "LINESTRING") return line({{x, y}, {x + 0.5, y + 0.5}});
  if (type == "POLYGON") return polygon({square(x, y, 0.5)});
  return point(x, y);
}

std::string media_value(const FixtureMedia& m, const std::string& table, int row) {
  // Any kind other than "video" gets a photo path; kind "video", table "points", row 2 gives
  // "videos/points-2.mp4".
  return m.kind == "video" ? "videos/" + table + "-" + std::to_string(row) + ".mp4"
                           : "photos/" + table + "-" + std::to_string(row) + ".jpg";
}

// Builds a geometry-less table with one TEXT column "file" holding "{table}/{i}" from 0; table
// "photos" with 2 rows holds "photos/0" and "photos/1".
void add_attributes_table(GpkgBuilder& b, const std::string& table, int rows) {
  TableSpec spec;
  spec.name = table;
  spec.data_type = "attributes";
  spec.geometry_column.reset();
  spec.srs_id.reset();
  spec.columns = {{"file", "TEXT"}};
  b.add_table(spec);
  for (int i = 0; i < rows; ++i) b.add_feature(table, std::nullopt, {table + "/" + std::to_string(i)});
}

}  // namespace

void write_gpkg(const fs::path& path, const GpkgSpec& spec) {
  // The builder receives a fresh path, so any old file is gone before it opens.
  fs::remove(path);
  GpkgBuilder b(path);
  b.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;");  // fixtures need no durability
  for (const auto& s : spec.srs) {
    b.add_srs(s.srs_id, s.name, s.organization, s.organization_coordsys_id, s.definition);
  }
  for (int code : spec.epsg) b.add_epsg(code);
  for (const auto& layer : spec.layers) {
    TableSpec t;
    t.name = layer.table;
    // A layer without a geometry type becomes an attributes table, with its geometry column and
    // SRS cleared.
    t.data_type = layer.geometry_type ? "features" : "attributes";
    if (layer.geometry_type) {
      t.geometry_type = *layer.geometry_type;
      t.srs_id = layer.srs_id;
      t.rtree = layer.rtree;
    } else {
      t.geometry_column.reset();
      t.srs_id.reset();
    }
    // Columns are declared as text columns, then explicit columns, then for each media field the
    // main, _thumb, _count and _items columns; the per-row values below must follow this same
    // order.
    for (const auto& c : layer.text_columns) t.columns.push_back({c, "TEXT"});
    for (const auto& c : layer.columns) t.columns.push_back({c.name, c.type});
    for (const auto& m : layer.media) {
      t.columns.push_back({m.column, "TEXT"});
      if (m.thumb_column) t.columns.push_back({m.column + "_thumb", "TEXT"});
      if (m.count_column) t.columns.push_back({m.column + "_count", "INTEGER"});
      if (m.items_column) t.columns.push_back({m.column + "_items", "TEXT"});
    }
    b.add_table(t);
    for (int i = 0; i < layer.rows; ++i) {
      std::vector<Value> values;
      // Text values count rows from 1, so the first row's "name" column holds "name 1".
      for (const auto& c : layer.text_columns) values.emplace_back(c + " " + std::to_string(i + 1));
      for (const auto& c : layer.columns) {
        const auto at = static_cast<std::size_t>(i);
        // A missing or non-array values list, or one shorter than the rows, gives NULL. Integers
        // are tested before other numbers so that 3 binds as an integer and 3.5 as a real.
        const Json v = c.values.is_array() && at < c.values.size() ? c.values[at] : Json();
        if (v.is_string()) values.emplace_back(v.get<std::string>());
        else if (v.is_number_integer()) values.emplace_back(v.get<std::int64_t>());
        else if (v.is_number()) values.emplace_back(v.get<double>());
        else values.emplace_back();
      }
      for (const auto& m : layer.media) {
        // A row past the end of m.values gets NULL in both the main and count columns; the thumb
        // and items columns are always NULL.
        std::pair<bool, std::optional<std::int64_t>> v{false, std::nullopt};
        if (static_cast<std::size_t>(i) < m.values.size()) v = m.values[static_cast<std::size_t>(i)];
        if (v.first) values.emplace_back(media_value(m, layer.table, i + 1));
        else values.emplace_back();
        if (m.thumb_column) values.emplace_back();
        if (m.count_column) {
          if (v.second) values.emplace_back(*v.second);
          else values.emplace_back();
        }
        if (m.items_column) values.emplace_back();
      }
      std::optional<geom::Geometry> g;
      // Feature i lies at (10 + i * spacing, 50 + i * spacing); with spacing 1, row 2 lies at (12,
      // 52). Attributes layers get no geometry.
      if (layer.geometry_type) g = fixture_geometry(*layer.geometry_type, 10.0 + i * layer.spacing, 50.0 + i * layer.spacing);
      b.add_feature(layer.table, g, values);
    }
    for (const auto& m : layer.media) {
      // Child tables "{table}__{column}" are added after the parent layer's rows.
      if (m.child_rows) add_attributes_table(b, layer.table + "__" + m.column, *m.child_rows);
    }
    // Media fields are declared in the registry, as the survey app does.
    std::optional<Json> definition = layer.registry_definition;
    // An explicit registry_definition wins. Otherwise, layers with media fields get generated
    // fields, each typed "V" for video and "P" for anything else.
    if (!definition && !layer.media.empty()) {
      Json fields = Json::array();
      for (const auto& m : layer.media) {
        fields.push_back({{"id", m.column}, {"type", m.kind == "video" ? "V" : "P"}, {"label", m.column}});
      }
      definition = Json{{"fields", fields}};
    }
    // A registry row is written when spec.registry is set or a definition exists; attributes
    // layers pass an empty geometry type.
    if (spec.registry || definition) {
      b.add_registry_row(layer.table, layer.table, layer.geometry_type.value_or(""),
                         definition ? std::optional<std::string>(json::write(*definition)) : std::nullopt);
    }
  }
  // The top-level photos and videos tables come after all layers.
  if (spec.photos > 0) add_attributes_table(b, "photos", spec.photos);
  if (spec.videos > 0) add_attributes_table(b, "videos", spec.videos);
  // A fixed change time keeps the file, and so its digest, the same on every run.
  b.exec("UPDATE gpkg_contents SET last_change = '2024-01-01T00:00:00.000Z'");
  b.finish();
}

// Db replaces any file at path. Tile rows are stored exactly as given in tms_row, with no
// flipping.
void write_mbtiles(const fs::path& path, const MbtilesSpec& spec) {
  Db db(path);
  if (spec.metadata_table) {
    db.exec("CREATE TABLE metadata (name TEXT, value TEXT)");
    // Without metadata_table the file holds only the tiles table.
    for (const auto& [k, v] : spec.metadata) db.run("INSERT INTO metadata VALUES (?1, ?2)", {text_v(k), text_v(v)});
  }
  db.exec("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)");
  for (const auto& t : spec.tiles) {
    db.run("INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", {int_v(t.z), int_v(t.x), int_v(t.tms_row), blob_v(t.data)});
  }
}

// Each layer is written as field 3 of the tile message, holding version 2 (field 15), its name
// (1), each property key (3) and extent 4096 (5), with no features or values. The nested layer
// writer completes its message when it goes out of scope at the end of each pass.
std::string vector_tile(const std::vector<std::pair<std::string, std::vector<std::string>>>& layers) {
  std::string out;
  protozero::pbf_writer tile(out);
  for (const auto& [name, keys] : layers) {
    protozero::pbf_writer layer(tile, 3);
    layer.add_uint32(15, 2);
    layer.add_string(1, name);
    for (const auto& k : keys) layer.add_string(3, k);
    layer.add_uint32(5, 4096);
  }
  return out;
}

namespace {
// zlib's window bits choose the wrapping: 15 + 16 gzip, -15 none.
std::string compressed(const std::string& data, int level, int window_bits) {
  // Compresses in one deflate call with Z_FINISH. The output buffer is sized to deflateBound plus
  // 32 spare bytes so that one call can finish, and anything short of Z_STREAM_END throws.
  z_stream zs{};
  check(deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  check(deflate(&zs, Z_FINISH) == Z_STREAM_END, "deflate");
  // total_out trims the buffer to the bytes actually produced.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
}  // namespace

// Level 6 with window bits 15 + 16 gives a gzip wrapper.
std::string gzip(const std::string& data) { return compressed(data, 6, 15 + 16); }

std::string write_archive(const fs::path& out, const ArchiveSpec& spec) {
  TempDir scratch;
  // A std::list keeps earlier buffers at fixed addresses while more are pushed, which the stored
  // pointers and libzip's deferred reads rely on; a vector could move them.
  std::list<std::string> keep;  // buffers must live until the archive is closed
  std::vector<std::pair<std::string, const std::string*>> entries;
  auto add = [&](const std::string& name, std::string bytes) {
    keep.push_back(std::move(bytes));
    entries.emplace_back(name, &keep.back());
  };

  std::string digest;
  if (spec.survey) {
    write_gpkg(scratch / "survey.gpkg", *spec.survey);
    // The digest is taken from the file on disk before reading it in, so it matches the bytes
    // stored in the archive.
    digest = *sha256_file_hex(scratch / "survey.gpkg");
    add(spec.gpkg_name, read_file(scratch / "survey.gpkg"));
  }
  // metadata_text wins over metadata; with neither, the archive has no metadata.json.
  if (spec.metadata_text) {
    add("metadata.json", *spec.metadata_text);
  } else if (spec.metadata) {
    const auto& m = *spec.metadata;
    Json meta = Json::object();
    if (m.data_format_version) meta["data_format_version"] = *m.data_format_version;
    Json manifest = Json::object();
    if (m.gpkg_file) manifest["gpkg_file"] = *m.gpkg_file;
    // gpkg_hash is written only when there is a survey and digest is not None, and gpkg_file then
    // defaults to gpkg_name. Prefixed gives "sha256:" followed by the hex, Upper uppercases the
    // hex, and Wrong writes 64 '0' characters.
    if (m.digest != MetadataSpec::Digest::None && spec.survey) {
      if (!m.gpkg_file) manifest["gpkg_file"] = spec.gpkg_name;
      std::string hash = digest;
      if (m.digest == MetadataSpec::Digest::Prefixed) hash = "sha256:" + hash;
      if (m.digest == MetadataSpec::Digest::Upper) {
        for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (m.digest == MetadataSpec::Digest::Wrong) hash = std::string(64, '0');
      manifest["gpkg_hash"] = hash;
    }
    // file_manifest is left out entirely when neither gpkg_file nor gpkg_hash was set.
    if (!manifest.empty()) meta["file_manifest"] = manifest;
    if (m.crs) meta["crs"] = Json{{"code", m.crs->first}, {"name", m.crs->second}};
    if (m.basemaps) meta["basemaps"] = *m.basemaps;
    if (m.reference_layers) meta["reference_layers"] = *m.reference_layers;
    // Extra members are copied last, so they replace any same-named member built above.
    for (auto it = m.extra.begin(); it != m.extra.end(); ++it) meta[it.key()] = it.value();
    add("metadata.json", json::write_pretty(meta));
  }
  for (const auto& [name, gspec] : spec.references) {
    // References and tilesets reuse one scratch file name each, overwritten on every pass after
    // the previous bytes were read in.
    write_gpkg(scratch / "ref.gpkg", gspec);
    add(name, read_file(scratch / "ref.gpkg"));
  }
  for (const auto& [name, mspec] : spec.tilesets) {
    write_mbtiles(scratch / "set.mbtiles", mspec);
    add(name, read_file(scratch / "set.mbtiles"));
  }
  for (int i = 0; i < spec.photos; ++i) {
    // Entry names count from 1 while the text inside counts from 0, so "photos/photo-1.jpg" ends
    // in "fixture photo 0".
    add("photos/photo-" + std::to_string(i + 1) + ".jpg", "\xFF\xD8\xFF\xE0 fixture photo " + std::to_string(i));
  }
  // Entries enter the ZIP in the order they were added, with free-form files last.
  for (const auto& [name, bytes] : spec.files) add(name, bytes);

  fs::remove(out);
  int err = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  check(za != nullptr, "zip_open " + out.string());
  for (const auto& [name, bytes] : entries) {
    // libzip does not own these buffers (freep 0) and reads them only at zip_close. If
    // zip_file_add fails, the source is freed here before the throw.
    zip_source_t* src = zip_source_buffer(za, bytes->data(), bytes->size(), 0);
    check(src != nullptr, "zip_source_buffer");
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      check(false, "zip_file_add " + name);
    }
    // Every entry is deflated at level 1.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
  }
  check(zip_close(za) == 0, "zip_close");
  // The digest stays empty when the spec has no survey.
  return digest;
}

namespace {
// Level 9 with negative window bits gives bare deflate data with no zlib or gzip wrapper, as ZIP
// method 8 stores it.
std::string raw_deflate(const std::string& data) { return compressed(data, 9, -15); }

// The fields a local header and its central directory record share, from the
// version needed to the extra field's length.
void put_entry_fields(std::string& out, std::uint16_t method, std::uint32_t crc, std::uint32_t packed,
                      std::uint32_t size, std::uint16_t name_len, std::uint16_t extra_len = 0) {
  // Written in ZIP field order: version needed 20, flags 0, method, time 0, date 0, CRC-32,
  // compressed size, uncompressed size, name length, extra length.
  put<std::uint16_t>(out, 20);
  put<std::uint16_t>(out, 0);
  put<std::uint16_t>(out, method);
  put<std::uint16_t>(out, 0);
  put<std::uint16_t>(out, 0);
  put<std::uint32_t>(out, crc);
  put<std::uint32_t>(out, packed);
  put<std::uint32_t>(out, size);
  put<std::uint16_t>(out, name_len);
  put<std::uint16_t>(out, extra_len);
}
}  // namespace

// Writes each local header and its data in sequence and gathers the central records in cd. After
// them come cd, then the ZIP64 end record and locator when needed, then the end record.
std::string raw_zip(const std::vector<RawEntry>& entries, std::size_t cut) {
  std::string out, cd;
  std::vector<std::uint32_t> offsets;
  for (const auto& e : entries) {
    // An entry with data_of takes its data, CRC, sizes, method and offset from that entry.
    // offsets.at throws std::out_of_range unless that entry comes earlier in the list.
    const RawEntry& stream = e.data_of ? entries.at(*e.data_of) : e;
    // The CRC always covers the uncompressed data.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(stream.data.data()), static_cast<uInt>(stream.data.size())));
    const std::string body = stream.deflate ? raw_deflate(stream.data) : stream.data;
    // Declared sizes replace the real ones in both headers, while the body written stays the real
    // one.
    const auto size = stream.declared_size.value_or(static_cast<std::uint32_t>(stream.data.size()));
    const auto packed = stream.declared_packed.value_or(static_cast<std::uint32_t>(body.size()));
    const std::uint16_t method = stream.deflate ? 8 : 0;
    const auto name_len = static_cast<std::uint16_t>(e.name.size());
    const auto offset = e.data_of ? offsets.at(*e.data_of) : static_cast<std::uint32_t>(out.size());
    // An offset is pushed for every entry, shared ones included, so offsets stays indexed like
    // entries.
    offsets.push_back(offset);
    if (!e.data_of) {
      put<std::uint32_t>(out, 0x04034b50);
      put_entry_fields(out, method, crc, packed, size, name_len);
      out += e.name;
      out += body;
    }
    put<std::uint32_t>(cd, 0x02014b50);
    put<std::uint16_t>(cd, e.zip64_offset ? 45 : 20);
    put_entry_fields(cd, method, crc, packed, size, name_len, e.zip64_offset ? 12 : 0);
    // Comment length, disk number, internal attributes and external attributes are all 0.
    put<std::uint16_t>(cd, 0);
    put<std::uint16_t>(cd, 0);
    put<std::uint16_t>(cd, 0);
    put<std::uint32_t>(cd, 0);
    // 0xFFFFFFFF sends readers to the ZIP64 extra field: header ID 1, data size 8, then the 64-bit
    // offset.
    put<std::uint32_t>(cd, e.zip64_offset ? 0xFFFFFFFF : offset);
    cd += e.name;
    if (e.zip64_offset) {
      put<std::uint16_t>(cd, 0x0001);
      put<std::uint16_t>(cd, 8);
      put<std::uint64_t>(cd, offset);
    }
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += cd;
  // The ZIP64 records are added only at 65535 entries or more; 70000 entries, for example, put
  // 0xFFFF in the 16-bit counts of the end record.
  const bool zip64 = entries.size() >= 0xFFFF;
  if (zip64) {
    const auto z64_at = static_cast<std::uint64_t>(out.size());
    put<std::uint32_t>(out, 0x06064b50);
    // 44 is the size of the record after this field. The locator that follows points back at
    // z64_at and gives a total of 1 disk.
    put<std::uint64_t>(out, 44);
    put<std::uint16_t>(out, 45);
    put<std::uint16_t>(out, 45);
    put<std::uint32_t>(out, 0);
    put<std::uint32_t>(out, 0);
    put<std::uint64_t>(out, entries.size());
    put<std::uint64_t>(out, entries.size());
    put<std::uint64_t>(out, cd.size());
    put<std::uint64_t>(out, cd_offset);
    put<std::uint32_t>(out, 0x07064b50);
    put<std::uint32_t>(out, 0);
    put<std::uint64_t>(out, z64_at);
    put<std::uint32_t>(out, 1);
  }
  const auto count16 = static_cast<std::uint16_t>(zip64 ? 0xFFFF : entries.size());
  put<std::uint32_t>(out, 0x06054b50);
  put<std::uint16_t>(out, 0);
  put<std::uint16_t>(out, 0);
  put<std::uint16_t>(out, count16);
  put<std::uint16_t>(out, count16);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(cd.size()));
  put<std::uint32_t>(out, cd_offset);
  put<std::uint16_t>(out, 0);
  // Removes cut bytes from the end; a cut longer than the whole ZIP leaves an empty string.
  if (cut > 0) out.resize(out.size() > cut ? out.size() - cut : 0);
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  // Truncates any existing file; the single stream check catches both a failed open and a failed
  // write.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(f), "write " + path.string());
}

// Reads the whole file in binary, throwing when it cannot be opened.
std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  check(static_cast<bool>(f), "read " + path.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace ostramere::testing
