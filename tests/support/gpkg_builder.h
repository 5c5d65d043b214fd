// Builds GeoPackages for tests with SQLite alone: feature and attribute
// tables with geometry of any type in any SRS, with or without an R*Tree,
// survey-layer registry rows, media columns and child tables. Survey-archive
// fixtures build their GeoPackage with it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "core/geom/geometry.h"

namespace ostramere::testing {

// ---- Geometries ----------------------------------------------------------

geom::Geometry point(double x, double y);
geom::Geometry point_z(double x, double y, double z);
geom::Geometry line(std::vector<geom::Coord> coords);
geom::Geometry polygon(std::vector<std::vector<geom::Coord>> rings);
geom::Geometry multi(geom::Kind kind, std::vector<geom::Geometry> parts);
// A closed square ring with its lower-left corner at (x, y).
std::vector<geom::Coord> square(double x, double y, double size);

struct WkbOptions {
  bool little_endian = true;
  // Write Z and M ordinates (ISO codes +1000/+2000/+3000); M values are
  // written as the position index.
  bool z = false;
  bool m = false;
};
std::string wkb(const geom::Geometry& g, const WkbOptions& options = {});

struct BlobOptions {
  bool little_endian = true;
  // 0 none, 1 xy (the usual); others are written with zero padding.
  int envelope = 1;
  WkbOptions wkb;
};
// A GeoPackage geometry blob: "GP", version 0, flags, srs_id, envelope, WKB.
std::string gpkg_blob(const geom::Geometry& g, std::int32_t srs_id, const BlobOptions& options = {});
// A bare header with an xy envelope (min x, max x, min y, max y).
std::string envelope_header(double min_x, double max_x, double min_y, double max_y, bool little_endian);

// ---- GeoPackages ---------------------------------------------------------

struct Blob {
  std::string bytes;
};
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

struct ColumnSpec {
  std::string name;
  std::string type = "TEXT";
};

struct TableSpec {
  std::string name;
  std::string data_type = "features";
  // The INTEGER PRIMARY KEY column; none: the table is keyed by its rowid.
  std::optional<std::string> fid = std::string("fid");
  // Columns besides the fid and the geometry, in table order.
  std::vector<ColumnSpec> columns;
  // None: no geometry column (and no gpkg_geometry_columns row).
  std::optional<std::string> geometry_column = std::string("geom");
  std::string geometry_type = "GEOMETRY";
  // gpkg_contents.srs_id; none writes NULL.
  std::optional<std::int64_t> srs_id = 4326;
  bool rtree = true;
  // Write the features' extent into gpkg_contents when finished (unless
  // the test wrote one itself).
  bool contents_extent = true;
  std::string identifier;
  std::string description;
  // Registered in gpkg_contents at all.
  bool in_contents = true;
};

class GpkgBuilder {
 public:
  // Creates a new GeoPackage with the required tables and the SRS rows -1,
  // 0 and 4326.
  explicit GpkgBuilder(std::filesystem::path path);
  ~GpkgBuilder();
  GpkgBuilder(const GpkgBuilder&) = delete;
  GpkgBuilder& operator=(const GpkgBuilder&) = delete;

  // A gpkg_spatial_ref_sys row; organization_coordsys_id 0 or below writes
  // NULL. An EPSG system can be added with add_epsg (definition from GDAL).
  GpkgBuilder& add_srs(std::int64_t srs_id, const std::string& name, const std::string& organization,
                       std::int64_t organization_coordsys_id, const std::string& definition);
  GpkgBuilder& add_epsg(int code);

  GpkgBuilder& add_table(const TableSpec& spec);
  // One row: the geometry (written in the table's SRS) and the values of the
  // table's columns in order. Returns the new fid (or rowid).
  std::int64_t add_feature(const std::string& table, const std::optional<geom::Geometry>& geometry,
                           const std::vector<Value>& values = {});
  // Many rows in one transaction.
  void add_features(const std::string& table, std::int64_t count,
                    const std::function<std::pair<std::optional<geom::Geometry>, std::vector<Value>>(std::int64_t)>& make);

  // A survey-layer registry row; the registry table is created on first use
  // (ketlo_survey_layers unless another name is given).
  GpkgBuilder& add_registry_row(const std::string& table_slug, const std::string& name,
                                const std::string& geometry_type, const std::optional<std::string>& definition,
                                const std::string& registry_table = "ketlo_survey_layers");

  GpkgBuilder& exec(const std::string& sql);
  sqlite3* db() const { return db_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes the extents and closes the file. Called by the destructor too.
  void finish();

 private:
  struct TableState {
    TableSpec spec;
    std::optional<geom::Bbox> extent;
  };
  void insert_row(TableState& t, const std::optional<geom::Geometry>& geometry, const std::vector<Value>& values);

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement(const std::string& sql);
  std::map<std::string, TableState> tables_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// Table and column names a file may hold that are no plain identifiers: one
// per way a name could be misread as SQL, as an option of a GDAL utility or
// as part of a tile address. "y" is the table the SQL in them names.
const std::vector<std::string>& hostile_names();

// Runs ogr2ogr with the given arguments (no shell); true on exit code 0.
bool run_ogr2ogr(const std::vector<std::string>& args);

// A reference GeoPackage for search: a "parks" layer whose single "oak tree"
// (at 5, 5) is rare among 50 "pond N" rows (at 6, 6), so it ranks best.
void write_parks_gpkg(const std::filesystem::path& path);

}  // namespace ostramere::testing
