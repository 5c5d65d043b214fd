// A vector file or folder opened as map layers: a read-only GeoPackage with
// its catalogue, an on-disk tile cache and the recently served tiles. An
// indexed GeoPackage is read where it lies; any other source is imported
// once into a cache GeoPackage in WGS 84 ("vectors/<fingerprint>/layers.gpkg"
// in the application's cache folder) and reused while the file is unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/guarded.h"
#include "core/base/lru.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/json/typed_write.h"
#include "core/vector/tile_cache.h"

namespace ostramere {

struct VectorLayersInfo {
  std::string id;
  std::string path;  // as the user gave it
  std::string name;  // the file stem, "layer" without one
  std::string driver;
  bool converted = false;
  std::vector<LayerInfo> layers;  // display names by the session's own rule
  std::vector<std::string> warnings;
  // The media folder of a merged survey GeoPackage, as beside the user's
  // path; none, and no key in the answer, for any other file.
  std::optional<std::string> media_folder;
};

// (layer key, z, x, y): the table, or "{table}?{fields}" for a field list.
struct SessionTileKey {
  std::string layer;
  std::uint32_t z = 0, x = 0, y = 0;
  bool operator==(const SessionTileKey&) const = default;
};
struct SessionTileKeyHash {
  std::size_t operator()(const SessionTileKey& k) const;
};
using SessionTiles = LruMap<SessionTileKey, std::shared_ptr<const std::string>, SessionTileKeyHash>;
inline constexpr std::size_t kSessionRecentTiles = 512;

struct VectorSession {
  std::string id;
  std::string path;
  std::filesystem::path gpkg_path;
  VectorLayersInfo info;
  std::shared_ptr<Gpkg> gpkg;
  // A merged survey GeoPackage's media folder as the path door judged it:
  // the objects' photos and videos are "<folder>/<qv_source>/<path>". None
  // otherwise. The caller sets it, with `info.media_folder`, before the
  // session is shared.
  std::optional<std::filesystem::path> media_folder;
  // None when the session runs without a disk cache. Locked for one get or
  // one put, never while a tile is built.
  Guarded<std::unique_ptr<TileCache>> tile_cache;
  Guarded<SessionTiles> recent_tiles{SessionTiles(kSessionRecentTiles)};
};

// What the caller settles before an open.
struct VectorOpenContext {
  std::filesystem::path app_cache;                       // the application's cache folder
  std::optional<std::filesystem::path> tile_cache_folder;  // none: no disk cache
  // "reading", "indexing", "opening"; may be empty.
  std::function<void(std::string_view phase)> on_phase;
};

// Opens `work_path` (the checked path of the user's `user_path`) as a new
// session; GDAL must be set up. Registering it is the caller's part.
Result<std::shared_ptr<VectorSession>> open_vector_session(const std::string& user_path,
                                                           const std::string& work_path,
                                                           const VectorOpenContext& context);

// The table name shown for a table of a session named `session_name`: the
// table without a leading "<name>" plus "_", "-", " " or "." (the name
// lower-cased, then also with "-" as "_"), compared ignoring case, one
// character at a time so the cut never falls inside a character.
std::string session_display_name(std::string_view table, std::string_view session_name);

// Whether the GeoPackage can be read in place: every feature table has its
// R*Tree, whatever the table and geometry column are called (every reader
// quotes them). Any failure means no.
bool gpkg_usable_in_place(const std::filesystem::path& path);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::VectorLayersInfo> {
  using R = ostramere::VectorLayersInfo;
  static constexpr std::string_view name = "VectorFileInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::id>("id"),
      field<&R::path>("path"),
      field<&R::name>("name"),
      field<&R::driver>("driver"),
      field<&R::converted>("converted"),
      field<&R::layers>("layers"),
      field<&R::warnings>("warnings"),
      field_if_set<&R::media_folder>("media_folder"),
  });
};
