// Survey-archive commands: opening and closing archives and browsing them.
#include "app/ipc/dispatcher.h"
#include "app/services/app_folders.h"
#include "app/services/gdal_env.h"
#include "app/services/merged_media.h"
#include "app/services/paths.h"
#include "core/archive/backup.h"
#include "core/archive/work_folder_text.h"
#include "core/check/duplicates.h"
#include "core/check/survey_check.h"
#include "core/gpkg/feature_row.h"
#include "core/gdal/gdal.h"
#include "core/gpkg/identify.h"
#include "core/gpkg/layer_tilejson.h"
#include "core/survey/media_list.h"
#include "core/gpkg/row_query.h"
#include "core/gpkg/search.h"
#include "core/survey/timeline.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;
using C = CommandClass;

// Checks the path against the read grants, opens the archive into the backups folder and registers
// it under its id. A failed open registers nothing. GDAL setup is called, but its result is
// ignored.
Result<BackupInfo> open_backup(AppHandle& app, const std::string& path) {
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, path));
  (void)app_gdal_setup();  // GDAL readiness does not decide whether an archive opens
  auto opening = open_backup_archive(checked.path().string(), backups_dir());
  // A failed open passes its error through without_work_folder before it reaches the page.
  if (!opening) return fail(without_work_folder(opening.error()));
  std::unique_ptr<Backup> opened = std::move(*opening);
  // zip_path keeps the path as the caller sent it, not the checked form that was opened.
  opened->zip_path = path;
  // A merged survey GeoPackage keeps its photos in the media folder beside it.
  if (opened->survey_gpkg) opened->merge_media = merged_media_beside(app.state, checked, opened->survey_gpkg->layers());
  // The record becomes shared only once all its fields are set. Inserting it afterwards means no
  // other command can find it half built.
  std::shared_ptr<Backup> backup(std::move(opened));
  insert_backup(app.state, backup->id, backup);
  // The reply is a summary built from the record, not the record itself.
  return backup_summary(*backup);
}

// An id missing from the registry gives "Backup is not open". The shared_ptr it returns keeps the
// record alive for this call, even if close_backup removes it meanwhile.
Result<std::shared_ptr<Backup>> open_backup_by_id(AppHandle& app, const std::string& id) {
  auto backup = get_backup(app.state, id);
  if (!backup) return fail("Backup is not open");
  return backup;
}

// Each argument record's fields are bound to JSON argument names in backup_commands below.
struct PathArgs {
  std::string path;
};
struct IdArgs {
  std::string id;
};
struct QueryRowsArgs {
  std::string id;
  // When absent, with_backup_gpkg and layer_tilejson both use "survey".
  std::optional<std::string> source;
  std::string table;
  RowQuery query;
};
struct GetRowArgs {
  std::string id;
  std::optional<std::string> source;
  std::string table;
  std::int64_t fid = 0;
  // When absent, it is read as false in get_row.
  std::optional<bool> thumbs;
};
struct LayerArgs {
  std::string id;
  std::optional<std::string> source;
  std::string table;
};
struct IdentifyArgs {
  std::string id;
  double lon = 0;
  double lat = 0;
  double zoom = 0;
  // Each entry names a source and a table. They are resolved by the lookup in identify, where the
  // source has no default.
  std::vector<IdentifyTable> tables;
};
struct SearchArgs {
  std::string id;
  std::string text;
  // When absent, search_backup uses 50.
  std::optional<std::uint32_t> limit;
};
struct DuplicatesArgs {
  std::string id;
  // metres and hours go to the clamp functions even when absent, so those functions also choose
  // the defaults.
  std::optional<double> metres;
  std::optional<double> hours;
};

// The archive by id and one of its GeoPackages by source name ("survey" when
// none is given); the archive stays held for the rest of the call.
struct BackupGpkg {
  std::shared_ptr<Backup> backup;
  std::shared_ptr<Gpkg> gpkg;
};
// An unknown source fails with a not_found error. This differs from the plain "Backup is not open"
// failure for an unknown id.
Result<BackupGpkg> with_backup_gpkg(AppHandle& app, const std::string& id, const std::optional<std::string>& source) {
  OST_TRY(auto backup, open_backup_by_id(app, id));
  auto gpkg = find_backup_gpkg(*backup, source.value_or("survey"));
  if (!gpkg) return fail(CoreError::not_found("Unknown GeoPackage source"));
  return BackupGpkg{std::move(backup), std::move(gpkg)};
}

Result<RowPage> query_rows(AppHandle& app, QueryRowsArgs& a) {
  OST_TRY(auto found, with_backup_gpkg(app, a.id, a.source));
  // found holds the archive, so its GeoPackage stays usable while the page is read.
  return query_row_page(*found.gpkg, a.table, a.query);
}

Result<FeatureRow> get_row(AppHandle& app, GetRowArgs& a) {
  OST_TRY(auto found, with_backup_gpkg(app, a.id, a.source));
  return read_feature(*found.gpkg, a.table, a.fid, a.thumbs.value_or(false));
}

Result<LayerTileJson> layer_tilejson(AppHandle& app, LayerArgs& a) {
  OST_TRY(auto found, with_backup_gpkg(app, a.id, a.source));
  // The layer comes from the archive's own layer list, keyed by source and table. It uses the same
  // "survey" default as with_backup_gpkg, so the layer and the GeoPackage agree.
  const LayerInfo* layer = find_source_layer(found.backup->layers, a.source.value_or("survey"), a.table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + a.table));
  return build_layer_tilejson(*found.gpkg, *layer);
}

Result<std::vector<IdentifyHit>> identify(AppHandle& app, IdentifyArgs& a) {
  OST_TRY(auto backup, open_backup_by_id(app, a.id));
  // The lambda captures backup by reference. The reference stays valid because identify_at returns
  // before this function does. An unknown source or table yields nullopt instead of an error.
  IdentifyLookup lookup = [&backup](const IdentifyTable& t) -> std::optional<IdentifyLayer> {
    auto gpkg = find_backup_gpkg(*backup, t.source);
    if (!gpkg) return std::nullopt;
    const LayerInfo* layer = find_layer(gpkg->layers(), t.table);
    if (!layer) return std::nullopt;
    return IdentifyLayer{gpkg, layer};
  };
  // Hits are capped at kIdentifyHitLimit.
  return identify_at(lookup, a.lon, a.lat, a.zoom, a.tables, kIdentifyHitLimit);
}

// The survey GeoPackage first, then the references in the archive's order:
// equal ranks keep this order.
std::vector<std::shared_ptr<Gpkg>> searched_gpkgs(const Backup& backup) {
  std::vector<std::shared_ptr<Gpkg>> gpkgs;
  // An archive without a survey GeoPackage is searched over its references alone.
  if (backup.survey_gpkg) gpkgs.push_back(backup.survey_gpkg);
  gpkgs.insert(gpkgs.end(), backup.reference_gpkgs.begin(), backup.reference_gpkgs.end());
  return gpkgs;
}

Result<std::vector<SearchHit>> search_backup(AppHandle& app, const SearchArgs& a) {
  OST_TRY(auto backup, open_backup_by_id(app, a.id));
  // For example, an absent limit with one survey and two references gives up to 50 hits across
  // three GeoPackages.
  return search_gpkgs(searched_gpkgs(*backup), a.text, a.limit.value_or(50));
}

Result<std::uint64_t> index_backup_layer(AppHandle& app, const LayerArgs& a) {
  OST_TRY(auto found, with_backup_gpkg(app, a.id, a.source));
  return index_gpkg_layer(*found.gpkg, a.table);
}

Result<std::vector<MediaItem>> list_backup_media(AppHandle& app, const IdArgs& a) {
  OST_TRY(auto backup, open_backup_by_id(app, a.id));
  // An archive without a survey GeoPackage answers with an empty list rather than an error.
  // list_backup_timeline does the same.
  if (!backup->survey_gpkg) return std::vector<MediaItem>{};
  return list_survey_media(*backup->survey_gpkg);
}

Result<std::vector<TimelineEntry>> list_backup_timeline(AppHandle& app, const IdArgs& a) {
  OST_TRY(auto backup, open_backup_by_id(app, a.id));
  if (!backup->survey_gpkg) return std::vector<TimelineEntry>{};
  return collect_timeline(*backup->survey_gpkg);
}

Result<CheckReport> check_survey(AppHandle& app, const IdArgs& a) {
  OST_TRY(auto backup, open_backup_by_id(app, a.id));
  // The check runs over the whole archive record, not over one GeoPackage.
  return run_survey_check(*backup);
}

Result<DuplicateSearch> survey_duplicates(AppHandle& app, const DuplicatesArgs& a) {
  // Both values are clamped before the archive is looked up, so an unknown id fails only after
  // clamping.
  const double metres = clamp_duplicate_metres(a.metres);
  const double hours = clamp_duplicate_hours(a.hours);
  OST_TRY(auto backup, open_backup_by_id(app, a.id));
  return find_duplicate_pairs(*backup, metres, hours);
}

}  // namespace

// Each command name and argument name forms the wire interface. Async or Sync is the command class
// the dispatcher is given.
std::vector<CommandDef> backup_commands() {
  return {
      make_command<PathArgs>("open_backup", C::Async, {arg<&PathArgs::path>("path")}, 
                                   [](AppHandle& app, PathArgs& a) { return open_backup(app, a.path); }),
      make_command<IdArgs>("close_backup", C::Sync, {arg<&IdArgs::id>("id")}, 
                                 [](AppHandle& app, IdArgs& a) -> Result<std::nullptr_t> {
                                   // The record, its GeoPackages and its work folder go with the last holder.
                                   auto removed = app.state.backups.remove(a.id);
                                   // This drops only the registry's reference. A command still
                                   // running on the same archive keeps it until that command
                                   // returns.
                                   removed.reset();
                                   // A successful close answers with a null result.
                                   return nullptr;
                                 }),
      make_command<IdArgs>("list_files", C::Sync, {arg<&IdArgs::id>("id")}, 
                                 [](AppHandle& app, IdArgs& a) -> Result<std::vector<FileEntry>> {
                                   // An unknown id fails here, as in every other command that
                                   // takes an id.
                                   OST_TRY(auto backup, open_backup_by_id(app, a.id));
                                   return backup->files;
                                 }),
      make_command<IdArgs>("list_tilesets", C::Sync, {arg<&IdArgs::id>("id")}, 
                                 [](AppHandle& app, IdArgs& a) -> Result<std::vector<TilesetInfo>> {
                                   OST_TRY(auto backup, open_backup_by_id(app, a.id));
                                   return backup->tilesets;
                                 }),
      make_command<QueryRowsArgs>("query_rows", C::Async,
                                  {arg<&QueryRowsArgs::id>("id"), arg<&QueryRowsArgs::source>("source"),
                                   arg<&QueryRowsArgs::table>("table"), arg<&QueryRowsArgs::query>("query")},
                                  query_rows),
      make_command<GetRowArgs>("get_row", C::Sync,
                               {arg<&GetRowArgs::id>("id"), arg<&GetRowArgs::source>("source"),
                                arg<&GetRowArgs::table>("table"), arg<&GetRowArgs::fid>("fid"),
                                arg<&GetRowArgs::thumbs>("thumbs")},
                               get_row),
      make_command<LayerArgs>("layer_tilejson", C::Sync,
                              {arg<&LayerArgs::id>("id"), arg<&LayerArgs::source>("source"),
                               arg<&LayerArgs::table>("table")},
                              layer_tilejson),
      make_command<IdentifyArgs>("identify", C::Async,
                                 {arg<&IdentifyArgs::id>("id"), arg<&IdentifyArgs::lon>("lon"),
                                  arg<&IdentifyArgs::lat>("lat"), arg<&IdentifyArgs::zoom>("zoom"),
                                  arg<&IdentifyArgs::tables>("tables")},
                                 identify),
      make_command<SearchArgs>("search", C::Async,
                               {arg<&SearchArgs::id>("id"), arg<&SearchArgs::text>("text"),
                                arg<&SearchArgs::limit>("limit")},
                               search_backup),
      make_command<LayerArgs>("index_layer", C::Async,
                              {arg<&LayerArgs::id>("id"), arg<&LayerArgs::source>("source"),
                               arg<&LayerArgs::table>("table")},
                              index_backup_layer),
      make_command<IdArgs>("list_media", C::Async, {arg<&IdArgs::id>("id")}, list_backup_media),
      make_command<IdArgs>("list_timeline", C::Async, {arg<&IdArgs::id>("id")}, list_backup_timeline),
      make_command<IdArgs>("check_survey", C::Async, {arg<&IdArgs::id>("id")}, check_survey),
      make_command<DuplicatesArgs>("survey_duplicates", C::Async,
                                   {arg<&DuplicatesArgs::id>("id"), arg<&DuplicatesArgs::metres>("metres"),
                                    arg<&DuplicatesArgs::hours>("hours")},
                                   survey_duplicates),
  };
}

}  // namespace ostramere
