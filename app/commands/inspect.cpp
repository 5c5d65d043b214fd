// Inspection commands: a typed coordinate system, and what a raster, a
// vector source or any file holds. Paths are checked before any work; the
// work then reads the checked path and reports the path as the page sent it.
#include "app/ipc/dispatcher.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "core/gdal/crs_input.h"
#include "core/inspect/file_inspect.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_util.h"
#include "core/gpkg/gpkg.h"
#include "core/raster/raster_inspect.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace {

using C = CommandClass;
namespace fs = std::filesystem;

struct PathArgs {
  std::string path;
};
struct CrsInfoArgs {
  std::string input;
};


// What GDAL would read without bound or outside the grants is refused first:
// a pipe or device among the files GDAL would read, a virtual dataset's
// sources the user may not read, a GeoPackage view that never ends.
Status check_before_gdal(AppHandle& app, const CheckedPath& path) {
  OST_CHECK(check_gdal_reads(app.state, path));
  return probe_gpkg_views(path.path());
}

Result<CrsInfo> crs_info(AppHandle&, CrsInfoArgs& a) {
  OST_CHECK(require_gdal(app_gdal_setup()));
  return parse_crs_input(a.input);
}

Result<RasterInspection> inspect_raster(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_CHECK(check_before_gdal(app, path));
  OST_CHECK(require_gdal(app_gdal_setup()));
  OST_TRY(RasterInspection inspection, inspect_raster_file(path.path().string()));
  inspection.path = a.path;
  return inspection;
}

Result<VectorSourceInfo> inspect_vector(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_CHECK(check_before_gdal(app, path));
  OST_CHECK(require_gdal(app_gdal_setup()));
  ErrorCapture capture;  // GDAL's failure messages are collected, not printed: the reply carries the reason
  // Read as every vector reader reads it: a ".zip" through GDAL's ZIP
  // reader, a KMZ's document unpacked (both past the ZIP door), kept until
  // the inspection ends.
  OST_TRY(ResolvedVectorSource source, resolve_vector_source(path.path().string()));
  OST_TRY(VectorSourceInfo info, inspect_vector_source(source.path, source.drivers));
  info.path = a.path;
  std::error_code ec;
  info.file_size = fs::file_size(path.path(), ec);  // the picked file's, not an unpacked document's
  if (ec) info.file_size = 0;
  return info;
}

Result<FileInspection> inspect_file(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_CHECK(check_before_gdal(app, path));
  OST_CHECK(require_gdal(app_gdal_setup()));
  return inspect_file_path(a.path, path.path());
}

}  // namespace

std::vector<CommandDef> inspect_commands() {
  return {
      make_command<CrsInfoArgs>("crs_info", C::Async, {arg<&CrsInfoArgs::input>("input")},
                                crs_info),
      make_command<PathArgs>("inspect_raster", C::Async, {arg<&PathArgs::path>("path")},
                             inspect_raster),
      make_command<PathArgs>("inspect_vector", C::Async, {arg<&PathArgs::path>("path")},
                             inspect_vector),
      make_command<PathArgs>("inspect_file", C::Async, {arg<&PathArgs::path>("path")}, inspect_file),
  };
}

}  // namespace ostramere
