// Survey archives for tests, written from a short description: metadata.json
// variants, a survey GeoPackage (registry, media columns, child tables),
// photos, reference GeoPackages and MBTiles tilesets; plus a raw ZIP writer
// for entries no ZIP library would write (names with "\", "..", NUL, drive
// prefixes; duplicates; a cut-off end record).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json_write.h"
#include "tests/support/temp_dir.h"

namespace ostramere::testing {

using json::Json;

// ---------------------------------------------------------------------------
// GeoPackages

// One media field of a fixture layer: the main column "{column}" and, when
// asked, "{column}_count" / "{column}_thumb" / "{column}_items", and a child
// table "{table}__{column}" with `child_rows` rows.
struct FixtureMedia {
  std::string column;
  std::string kind = "photo";  // "photo" or "video"
  bool count_column = false;
  bool thumb_column = false;
  bool items_column = false;
  std::optional<int> child_rows;
  // Per feature: the main value set or NULL, and the count column value.
  std::vector<std::pair<bool, std::optional<std::int64_t>>> values;
};

// A column with given values, one per feature (missing ones are NULL):
// JSON strings become text, numbers integers or reals, anything else NULL.
struct FixtureColumn {
  std::string name;
  std::string type = "TEXT";
  Json values = Json::array();
};

struct FixtureLayer {
  std::string table = "points";
  // None: an attributes table without geometry.
  std::optional<std::string> geometry_type = "POINT";
  std::int64_t srs_id = 4326;
  bool rtree = true;
  // Text columns filled with "{column} {n}".
  std::vector<std::string> text_columns = {"name"};
  int rows = 3;
  std::vector<FixtureMedia> media;
  std::vector<FixtureColumn> columns;
  // Feature n (from 0) lies at (10 + n * spacing, 50 + n * spacing).
  double spacing = 1.0;
  // A row in the survey-layer registry with this definition JSON.
  std::optional<Json> registry_definition;
};

// A spatial reference system row beyond WGS 84.
struct FixtureSrs {
  std::int64_t srs_id;
  std::string name;
  std::string organization = "EPSG";
  std::int64_t organization_coordsys_id;
  std::string definition = "undefined";
};

struct GpkgSpec {
  std::vector<FixtureLayer> layers = {FixtureLayer{}};
  std::vector<FixtureSrs> srs;
  std::vector<int> epsg;  // EPSG systems added with their GDAL definition
  bool registry = false;  // create "ketlo_survey_layers"
  int photos = 0;         // rows of a "photos" attributes table
  int videos = 0;
};

// Writes a GeoPackage with the shared GeoPackage builder (any existing file is
// replaced). Layers with media fields get a registry row declaring them.
void write_gpkg(const std::filesystem::path& path, const GpkgSpec& spec);

// ---------------------------------------------------------------------------
// MBTiles

struct FixtureTile {
  int z = 0, x = 0, tms_row = 0;
  std::string data;
};

struct MbtilesSpec {
  bool metadata_table = true;
  std::map<std::string, std::string> metadata = {{"name", "fixture"}, {"format", "png"}};
  std::vector<FixtureTile> tiles = {FixtureTile{0, 0, 0, "tile"}};
};

void write_mbtiles(const std::filesystem::path& path, const MbtilesSpec& spec);

// An encoded vector tile with the given layers and their property keys.
std::string vector_tile(const std::vector<std::pair<std::string, std::vector<std::string>>>& layers);
std::string gzip(const std::string& data);

// ---------------------------------------------------------------------------
// Survey archives

struct MetadataSpec {
  std::optional<std::string> data_format_version = "1.0";
  enum class Digest { None, Plain, Prefixed, Upper, Wrong } digest = Digest::Plain;
  std::optional<std::string> gpkg_file;  // "file_manifest"."gpkg_file"; the survey name when Digest is set
  std::optional<std::pair<std::string, std::string>> crs;  // "crs": code, name
  std::optional<Json> basemaps;          // "basemaps" array
  std::optional<Json> reference_layers;  // "reference_layers" array
  Json extra = Json::object();           // further top-level members (surveyor, session, server, ...)
};

struct ArchiveSpec {
  // metadata.json from a description, or exactly this text, or none.
  std::optional<MetadataSpec> metadata = MetadataSpec{};
  std::optional<std::string> metadata_text;
  std::string gpkg_name = "survey.gpkg";
  std::optional<GpkgSpec> survey = GpkgSpec{};
  std::vector<std::pair<std::string, GpkgSpec>> references;   // e.g. "layers/roads.gpkg"
  std::vector<std::pair<std::string, MbtilesSpec>> tilesets;  // e.g. "basemaps/town.mbtiles"
  std::vector<std::pair<std::string, std::string>> files;     // any other entry: name, bytes (photos, side files)
  int photos = 0;  // "photos/photo-{n}.jpg" entries
};

// Writes the archive with libzip (deflate). Answers the survey GeoPackage's
// SHA-256 (empty without one).
std::string write_archive(const std::filesystem::path& out, const ArchiveSpec& spec);

// ---------------------------------------------------------------------------
// Raw ZIP

struct RawEntry {
  std::string name;  // written byte for byte
  std::string data;
  bool deflate = false;  // stored otherwise
  // The uncompressed size the headers declare, when it should lie.
  std::optional<std::uint32_t> declared_size;
  // The compressed size the headers declare, when it should lie.
  std::optional<std::uint32_t> declared_packed;
  // The central record names the local header and data of this earlier
  // entry (by position) under its own name, and nothing of its own is
  // written: entries that share one stream.
  std::optional<std::size_t> data_of;
  // The central record defers its local header's offset to a ZIP64 extra
  // field, as archives past 4 GiB do.
  bool zip64_offset = false;
};

// A ZIP built by hand: names as given; `cut` bytes are taken off the end (a
// cut-off end record).
std::string raw_zip(const std::vector<RawEntry>& entries, std::size_t cut = 0);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace ostramere::testing
