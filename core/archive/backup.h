// Survey archives: opening a backup, an older export or a bare GeoPackage
// into a private work folder, and the summary the backup viewer shows.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/backup_meta.h"
#include "core/base/error.h"
#include "core/gpkg/gpkg.h"
#include "core/base/guarded.h"
#include "core/json/json_objects.h"
#include "core/base/lru.h"
#include "core/mbtiles/mbtiles_read.h"
#include "core/survey/media_list.h"
#include "core/base/work_dir.h"
#include "core/zip/zip_safe.h"


namespace ostramere {

inline constexpr std::array<std::string_view, 2> kTilesetRoles = {"basemap", "reference"};

// One MBTiles file of the archive that could be read.
struct TilesetInfo {
  std::string file;  // the FileEntry path
  std::uint32_t index = 0;  // counts the readable tilesets from 0
  MbtilesSummary info;
  bool is_vector = false;
  std::string role;  // one of kTilesetRoles
  std::optional<Json> manifest;  // the metadata.json item describing it, an object
};

struct BasemapInfo {
  std::string file;
  MbtilesSummary info;
};

struct ReferenceLayerInfo {
  std::string file;
  std::uint64_t size = 0;
  std::optional<Json> metadata;  // its metadata.json item, an object
};

inline constexpr std::array<std::string_view, 3> kCrsSources = {"default", "metadata", "geopackage"};

struct CrsSummary {
  std::string code;
  std::string name;
  bool geographic = true;
  std::optional<std::string> units;
  std::string source;  // one of kCrsSources
};

// Key of a vector tile that the map tile service built from an archive.
struct VectorTileKey {
  std::string source;
  std::string table;
  std::uint32_t z = 0, x = 0, y = 0;
  bool operator==(const VectorTileKey&) const = default;
};
struct VectorTileKeyHash {
  std::size_t operator()(const VectorTileKey& k) const;
};
using VectorTileCache = LruMap<VectorTileKey, std::shared_ptr<const std::string>, VectorTileKeyHash>;
inline constexpr std::size_t kVectorTileCacheEntries = 512;

// An open survey archive. Built complete by `open_backup_archive` and shared
// read-only afterwards; only `vector_tiles` and the GeoPackages' inner state
// change. The GeoPackages are declared after the work folder so they close
// before the folder is removed.
struct Backup {
  std::string id;        // random UUID v4
  std::string zip_path;  // as given
  std::unique_ptr<WorkDir> work_dir;
  std::filesystem::path gpkg_path;  // the survey GeoPackage inside the work folder
  std::shared_ptr<Gpkg> survey_gpkg;
  std::vector<std::shared_ptr<Gpkg>> reference_gpkgs;
  std::optional<Json> metadata;  // none for a legacy export (no metadata.json)
  std::vector<LayerInfo> layers;
  std::vector<BasemapInfo> basemaps;
  std::vector<TilesetInfo> tilesets;
  std::vector<ReferenceLayerInfo> reference_layers;
  std::vector<FileEntry> files;  // sorted by path
  std::optional<CrsSummary> crs;
  std::vector<std::string> warnings;
  // Empty at opening; the map tile service fills it.
  Guarded<VectorTileCache> vector_tiles{VectorTileCache(kVectorTileCacheEntries)};
  std::optional<RemoteMedia> remote_media;
  // A merged survey GeoPackage's: the surveyors its objects name, and its
  // media folder as the path door judged it (the caller sets that before the
  // archive is shared). The photos of an object are then
  // "<media folder>/<qv_source>/<path>".
  std::optional<std::string> merge_surveyors;
  std::optional<std::filesystem::path> merge_media;
  std::uint64_t zip_size = 0;
  std::uint64_t photo_count = 0;
  std::uint64_t video_count = 0;
  std::optional<bool> gpkg_hash_verified;
};

// The archive's limits; tests lower them.
struct BackupLimits {
  UnpackLimits unpack;
  std::uint64_t metadata_bytes = kMaxMetadataBytes;
  // Whether the GeoPackages' layers are indexed for search; a merge reads
  // each archive once and never searches it.
  bool search_index = true;
};

// Opens an archive (ZIP, or a bare GeoPackage by its ".gpkg" extension) into
// a new work folder "ostramere-backup-XXXXXX" under `base` (created when
// missing), or under the system's temporary folder without one. On failure
// the work folder and everything in it are gone.
Result<std::unique_ptr<Backup>> open_backup_archive(const std::string& archive_path,
                                                    const std::optional<std::filesystem::path>& base,
                                                    const BackupLimits& limits = {});

// The first GeoPackage of a folder: a folder's files before its subfolders,
// subfolders depth first, the last in sorted order first.
std::optional<std::filesystem::path> find_first_gpkg(const std::filesystem::path& folder);

// The survey GeoPackage ("survey", exact) or the first reference GeoPackage
// whose source equals the name; none otherwise.
std::shared_ptr<Gpkg> find_backup_gpkg(const Backup& backup, const std::string& name);

// Where the file of a media item lies: in the archive, or for a merged
// survey in the folder of the object's archive inside the media folder. None
// when it is in neither, or names a path outside them.
std::optional<std::filesystem::path> find_media_file(const Backup& backup, const MediaItem& item);

// How a message names an item's file and the place it was looked for: its
// path and "the ZIP", or for a merged survey "<qv_source>/<path>" and "the
// media folder". The item has a path.
struct MediaFileName {
  std::string path;
  std::string_view place;
};
MediaFileName media_file_name(const Backup& backup, const MediaItem& item);

// The summary of an open archive. Never fails.
struct BackupInfo {
  std::string id;
  std::string zip_path;
  std::uint64_t zip_size = 0;
  bool legacy = false;
  std::string data_format_version;
  std::string app_version;
  std::optional<std::string> export_timestamp;
  std::string surveyor_name;
  std::string device;
  std::string session_title;
  std::optional<std::string> session_description;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  Json content_summary;  // null when absent
  std::string gpkg_file;
  std::optional<bool> gpkg_hash_verified;
  std::optional<CrsSummary> crs;
  std::vector<LayerInfo> layers;
  std::uint64_t photo_count = 0;
  std::uint64_t video_count = 0;
  std::vector<ReferenceLayerInfo> reference_layers;
  std::vector<BasemapInfo> basemaps;
  std::vector<TilesetInfo> tilesets;
  std::vector<FileEntry> files;
  std::vector<std::string> warnings;
  std::optional<Json> metadata;
  std::optional<RemoteMedia> remote_media;
  std::optional<std::string> slice;
};

BackupInfo backup_summary(const Backup& backup);

// The archive's title, the one name every view of it uses (the summary, the
// hand-off folder): metadata.json "session"."title" when it is text (an
// empty one too), else the survey GeoPackage's file stem, else "Untitled
// survey".
std::string session_title_of(const Backup& backup);

// The coordinate-system summary of the survey layers (none without a survey
// layer that has a geometry column); warns about mixed systems and about a
// metadata.json that names another one.
std::optional<CrsSummary> summarize_survey_crs(const std::vector<LayerInfo>& layers, const Json* metadata,
                                               std::vector<std::string>& warnings);

}  // namespace ostramere

// The JSON forms below write every member (absent as null).

template <>
struct ostramere::json::RecordSpec<ostramere::FileEntry> {
  using R = ostramere::FileEntry;
  static constexpr std::string_view name = "FileEntry";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::path>("path"), field<&R::size>("size"), field<&R::kind>("kind")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::TilesetInfo> {
  using R = ostramere::TilesetInfo;
  static constexpr std::string_view name = "TilesetInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::file>("file"),
      field<&R::index>("index"),
      field<&R::info>("info"),
      field<&R::is_vector>("is_vector"),
      field<&R::role, OneOf<ostramere::kTilesetRoles>>("role"),
      field<&R::manifest, OptionalJsonObject>("manifest"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::BasemapInfo> {
  using R = ostramere::BasemapInfo;
  static constexpr std::string_view name = "BasemapInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::file>("file"), field<&R::info>("info")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::ReferenceLayerInfo> {
  using R = ostramere::ReferenceLayerInfo;
  static constexpr std::string_view name = "ReferenceLayerInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::file>("file"), field<&R::size>("size"), field<&R::metadata, OptionalJsonObject>("metadata")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::CrsSummary> {
  using R = ostramere::CrsSummary;
  static constexpr std::string_view name = "CrsSummary";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::code>("code"),
      field<&R::name>("name"),
      field<&R::geographic>("geographic"),
      field<&R::units>("units"),
      field<&R::source, OneOf<ostramere::kCrsSources>>("source"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::RemoteMedia> {
  using R = ostramere::RemoteMedia;
  static constexpr std::string_view name = "RemoteMedia";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::site_id>("site_id"), field<&R::media_route>("media_route")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::BackupInfo> {
  using R = ostramere::BackupInfo;
  static constexpr std::string_view name = "BackupInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::id>("id"),
      field<&R::zip_path>("zip_path"),
      field<&R::zip_size>("zip_size"),
      field<&R::legacy>("legacy"),
      field<&R::data_format_version>("data_format_version"),
      field<&R::app_version>("app_version"),
      field<&R::export_timestamp>("export_timestamp"),
      field<&R::surveyor_name>("surveyor_name"),
      field<&R::device>("device"),
      field<&R::session_title>("session_title"),
      field<&R::session_description>("session_description"),
      field<&R::start_time>("start_time"),
      field<&R::end_time>("end_time"),
      field<&R::content_summary>("content_summary"),
      field<&R::gpkg_file>("gpkg_file"),
      field<&R::gpkg_hash_verified>("gpkg_hash_verified"),
      field<&R::crs>("crs"),
      field<&R::layers>("layers"),
      field<&R::photo_count>("photo_count"),
      field<&R::video_count>("video_count"),
      field<&R::reference_layers>("reference_layers"),
      field<&R::basemaps>("basemaps"),
      field<&R::tilesets>("tilesets"),
      field<&R::files>("files"),
      field<&R::warnings>("warnings"),
      field<&R::metadata>("metadata"),
      field<&R::remote_media>("remote_media"),
      field<&R::slice>("slice"),
  });
};
