// Vector-session commands: vector files opened as map layers.
#include "app/ipc/dispatcher.h"
#include "core/gpkg/row_query.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct PathArgs {
  std::string path;
};
struct IdArgs {
  std::string id;
};
struct TableArgs {
  std::string id;
  std::string table;
};
struct RowArgs {
  std::string id;
  std::string table;
  std::int64_t fid = 0;
};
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
struct IdentifyArgs {
  std::string id;
  double lon = 0;
  double lat = 0;
  double zoom = 0;
  std::vector<std::string> tables;
};

// The session registry is looked up first, whatever the table; until
// vector sessions can be opened the lookup never finds one.
Result<Json> vector_layer_tilejson(AppHandle& app, TableArgs& a) {
  auto session = get_vector_session(app.state, a.id);
  if (!session) return fail("vector layers not open");
  return fail("vector_layer_tilejson is not available in this build");
}

// The session leaves the registry at once; a task still serving one of its
// tiles keeps it alive until that task ends.
Result<Json> close_vector_layers(AppHandle& app, IdArgs& a) {
  remove_vector_session(app.state, a.id);
  return Json(nullptr);
}

}  // namespace

std::vector<CommandDef> vector_commands() {
  return {
      make_command<PathArgs>("open_vector_layers", C::Async, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("open_vector_layers")),
      make_command<IdArgs>("close_vector_layers", C::Inline, {arg<&IdArgs::id>("id")}, close_vector_layers),
      make_command<TableArgs>("vector_layer_fields", C::Sync,
                              {arg<&TableArgs::id>("id"), arg<&TableArgs::table>("table")},
                              unbuilt<TableArgs>("vector_layer_fields")),
      make_command<TableArgs>("vector_layer_tilejson", C::Inline,
                              {arg<&TableArgs::id>("id"), arg<&TableArgs::table>("table")},
                              vector_layer_tilejson),
      make_command<RowArgs>("vector_layer_row", C::Async,
                            {arg<&RowArgs::id>("id"), arg<&RowArgs::table>("table"), arg<&RowArgs::fid>("fid")},
                            unbuilt<RowArgs>("vector_layer_row")),
      make_command<RowsArgs>("vector_layer_rows", C::Async,
                             {arg<&RowsArgs::id>("id"), arg<&RowsArgs::table>("table"), arg<&RowsArgs::query>("query")},
                             unbuilt<RowsArgs>("vector_layer_rows")),
      make_command<StatsArgs>("vector_field_stats", C::Async,
                              {arg<&StatsArgs::id>("id"), arg<&StatsArgs::table>("table"),
                               arg<&StatsArgs::field>("field")},
                              unbuilt<StatsArgs>("vector_field_stats")),
      make_command<IdentifyArgs>("identify_vector_layers", C::Async,
                                 {arg<&IdentifyArgs::id>("id"), arg<&IdentifyArgs::lon>("lon"),
                                  arg<&IdentifyArgs::lat>("lat"), arg<&IdentifyArgs::zoom>("zoom"),
                                  arg<&IdentifyArgs::tables>("tables")},
                                 unbuilt<IdentifyArgs>("identify_vector_layers")),
  };
}

}  // namespace ostramere
