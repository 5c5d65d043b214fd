// Vector-session commands: vector files opened as map layers, their
// fields, pages, rows, identify and field statistics.
#include <fmt/format.h>

#include "app/ipc/dispatcher.h"
#include "app/ipc/events.h"
#include "app/services/app_cache.h"
#include "app/services/gdal_env.h"
#include "app/services/merged_media.h"
#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "core/gpkg/feature_row.h"
#include "core/gpkg/identify.h"
#include "core/gpkg/layer_tilejson.h"
#include "core/gpkg/row_query.h"
#include "core/survey/merged_media.h"
#include "core/vector/field_stats.h"
#include "core/vector/vector_session.h"

namespace ostramere {

namespace {

using C = CommandClass;

// The path as the page sent it; open_vector_layers names its phase events with it, while the
// session reads the checked path.
struct PathArgs {
  std::string path;
};
// A session id as open_vector_layers returned it in its answer.
struct IdArgs {
  std::string id;
};
// table names a layer of the session's GeoPackage.
struct TableArgs {
  std::string id;
  std::string table;
};
// fid picks one feature of the table; read_feature gets it with false as its last argument.
struct RowArgs {
  std::string id;
  std::string table;
  std::int64_t fid = 0;
};
// query goes unchanged to query_row_page, which shapes the page of rows.
struct RowsArgs {
  std::string id;
  std::string table;
  RowQuery query;
};
struct StatsArgs {
  std::string id;
  std::string table;
  std::string field;
};
// One click: lon, lat and zoom go to identify_at together with the layers listed in tables; an
// empty list builds no IdentifyTable.
struct IdentifyArgs {
  std::string id;
  double lon = 0;
  double lat = 0;
  double zoom = 0;
  std::vector<std::string> tables;
};

// One column of a layer, with numeric as numeric_columns reports it.
struct VectorFieldInfo {
  std::string name;
  bool numeric = false;
};

}  // namespace

}  // namespace ostramere

// JSON keys "name" and "numeric" for each VectorFieldInfo in the vector_layer_fields reply.
template <>
struct ostramere::json::RecordSpec<ostramere::VectorFieldInfo> {
  using R = ostramere::VectorFieldInfo;
  static constexpr std::string_view name = "VectorFieldInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::name>("name"), field<&R::numeric>("numeric")});
};

namespace ostramere {

namespace {

// The session stays held for the rest of the call, also when it is closed
// meanwhile.
Result<std::shared_ptr<VectorSession>> session_by_id(AppHandle& app, const std::string& id) {
  auto session = get_vector_session(app.state, id);
  // An id never opened, or already closed, fails with "vector layers not open".
  if (!session) return fail("vector layers not open");
  return session;
}

Result<VectorLayersInfo> open_vector_layers(AppHandle& app, PathArgs& a) {
  // The path must be allowed and everything GDAL would read beside it checked before GDAL is even
  // required.
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, a.path));
  OST_CHECK(check_gdal_reads(app.state, checked));
  OST_CHECK(require_gdal(app_gdal_setup()));
  OST_TRY(std::filesystem::path cache, app_cache_folder());
  VectorOpenContext context;
  context.app_cache = std::move(cache);
  context.tile_cache_folder = tile_cache_folder(app.state);
  // Phase texts other than "reading" and "indexing" are sent as Opening; each event carries the
  // path as the page sent it.
  context.on_phase = [&app, &a](std::string_view phase) {
    auto which = phase == "reading"    ? VectorOpenPhase::Reading
                 : phase == "indexing" ? VectorOpenPhase::Indexing
                                       : VectorOpenPhase::Opening;
    emit_vector_open(app, a.path, which);
  };
  OST_TRY(auto session, open_vector_session(a.path, checked.path().string(), context));
  // A merged survey shows its photos from the media folder the merge wrote
  // beside it, one folder per archive its objects name.
  session->media_folder = merged_media_beside(app.state, checked, session->info.layers);
  // The reported media folder is named from the page's path, while the session keeps the folder
  // found beside the checked path.
  if (session->media_folder) session->info.media_folder = merge_media_folder(a.path).string();
  // The answer is copied before the session joins the registry, where another call can reach it.
  VectorLayersInfo answer = session->info;
  insert_vector_session(app.state, session->id, session);
  return answer;
}

Result<std::vector<VectorFieldInfo>> vector_layer_fields(AppHandle& app, TableArgs& a) {
  OST_TRY(auto session, session_by_id(app, a.id));
  OST_TRY(auto columns, numeric_columns(*session->gpkg, a.table));
  std::vector<VectorFieldInfo> fields;
  // Names are moved out of columns, which is not read again.
  for (auto& [name, numeric] : columns) fields.push_back({std::move(name), numeric});
  return fields;
}

Result<LayerTileJson> vector_layer_tilejson(AppHandle& app, TableArgs& a) {
  OST_TRY(auto session, session_by_id(app, a.id));
  const LayerInfo* layer = find_layer(session->gpkg->layers(), a.table);
  // A table the session does not hold fails with "Unknown table " followed by its name.
  if (!layer) return fail("Unknown table " + a.table);
  return build_layer_tilejson(*session->gpkg, *layer);
}

Result<RowPage> vector_layer_rows(AppHandle& app, RowsArgs& a) {
  OST_TRY(auto session, session_by_id(app, a.id));
  return query_row_page(*session->gpkg, a.table, a.query);
}

Result<FeatureRow> vector_layer_row(AppHandle& app, RowArgs& a) {
  OST_TRY(auto session, session_by_id(app, a.id));
  return read_feature(*session->gpkg, a.table, a.fid, false);
}

// Up to this many hits answer a click on the layers of a session.
constexpr std::size_t kSessionIdentifyLimit = 200;

Result<std::vector<IdentifyHit>> identify_vector_layers(AppHandle& app, IdentifyArgs& a) {
  OST_TRY(auto session, session_by_id(app, a.id));
  std::vector<IdentifyTable> tables;
  tables.reserve(a.tables.size());
  for (const auto& name : a.tables) {
    IdentifyTable t;
    // Each table is tagged with this session's id as its source.
    t.source = session->id;
    t.table = name;
    tables.push_back(std::move(t));
  }
  // The lookup works on its own shared_ptr copy of the session's GeoPackage and hands that pointer
  // to each IdentifyLayer it builds.
  std::shared_ptr<const Gpkg> gpkg = session->gpkg;
  IdentifyLookup lookup = [&gpkg](const IdentifyTable& t) -> std::optional<IdentifyLayer> {
    const LayerInfo* layer = find_layer(gpkg->layers(), t.table);
    // A name not among the session's layers yields no layer for identify_at to search.
    if (!layer) return std::nullopt;
    return IdentifyLayer{gpkg, layer};
  };
  return identify_at(lookup, a.lon, a.lat, a.zoom, tables, kSessionIdentifyLimit);
}

Result<FieldStats> vector_field_stats(AppHandle& app, StatsArgs& a) {
  OST_TRY(auto session, session_by_id(app, a.id));
  // Statistics of one field of one table, taken from the session's GeoPackage.
  return field_stats(*session->gpkg, a.table, a.field);
}

// The session leaves the registry at once; a task still serving one of its
// tiles keeps it alive until that task ends.
Result<std::nullptr_t> close_vector_layers(AppHandle& app, IdArgs& a) {
  // The command answers null whether or not the id named an open session.
  remove_vector_session(app.state, a.id);
  return nullptr;
}

}  // namespace

// close_vector_layers and vector_layer_tilejson are the Inline commands, vector_layer_fields runs
// Sync, and the rest run Async.
std::vector<CommandDef> vector_commands() {
  return {
      make_command<PathArgs>("open_vector_layers", C::Async, {arg<&PathArgs::path>("path")}, open_vector_layers),
      make_command<IdArgs>("close_vector_layers", C::Inline, {arg<&IdArgs::id>("id")}, close_vector_layers),
      make_command<TableArgs>("vector_layer_fields", C::Sync,
                              {arg<&TableArgs::id>("id"), arg<&TableArgs::table>("table")}, vector_layer_fields),
      make_command<TableArgs>("vector_layer_tilejson", C::Inline,
                              {arg<&TableArgs::id>("id"), arg<&TableArgs::table>("table")},
                              vector_layer_tilejson),
      make_command<RowArgs>("vector_layer_row", C::Async,
                            {arg<&RowArgs::id>("id"), arg<&RowArgs::table>("table"), arg<&RowArgs::fid>("fid")},
                            vector_layer_row),
      make_command<RowsArgs>("vector_layer_rows", C::Async,
                             {arg<&RowsArgs::id>("id"), arg<&RowsArgs::table>("table"), arg<&RowsArgs::query>("query")},
                             vector_layer_rows),
      make_command<StatsArgs>("vector_field_stats", C::Async,
                              {arg<&StatsArgs::id>("id"), arg<&StatsArgs::table>("table"),
                               arg<&StatsArgs::field>("field")},
                              vector_field_stats),
      make_command<IdentifyArgs>("identify_vector_layers", C::Async,
                                 {arg<&IdentifyArgs::id>("id"), arg<&IdentifyArgs::lon>("lon"),
                                  arg<&IdentifyArgs::lat>("lat"), arg<&IdentifyArgs::zoom>("zoom"),
                                  arg<&IdentifyArgs::tables>("tables")},
                                 identify_vector_layers),
  };
}

}  // namespace ostramere
