// Survey-archive commands: opening and closing archives and browsing them.
#include "app/dispatcher.h"
#include "core/identify.h"
#include "core/row_query.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct PathArgs {
  std::string path;
};
struct IdArgs {
  std::string id;
};
struct QueryRowsArgs {
  std::string id;
  std::optional<std::string> source;
  std::string table;
  RowQuery query;
};
struct GetRowArgs {
  std::string id;
  std::optional<std::string> source;
  std::string table;
  std::int64_t fid = 0;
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
  std::vector<IdentifyTable> tables;
};
struct SearchArgs {
  std::string id;
  std::string text;
  std::optional<std::uint32_t> limit;
};
struct DuplicatesArgs {
  std::string id;
  std::optional<double> metres;
  std::optional<double> hours;
};

}  // namespace

std::vector<CommandDef> backup_commands() {
  return {
      make_command<PathArgs>("open_backup", C::Async, {arg<&PathArgs::path>("path")}, unbuilt<PathArgs>("open_backup")),
      make_command<IdArgs>("close_backup", C::Sync, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("close_backup")),
      make_command<IdArgs>("list_files", C::Sync, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("list_files")),
      make_command<IdArgs>("list_tilesets", C::Sync, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("list_tilesets")),
      make_command<QueryRowsArgs>("query_rows", C::Async,
                                  {arg<&QueryRowsArgs::id>("id"), arg<&QueryRowsArgs::source>("source"),
                                   arg<&QueryRowsArgs::table>("table"), arg<&QueryRowsArgs::query>("query")},
                                  unbuilt<QueryRowsArgs>("query_rows")),
      make_command<GetRowArgs>("get_row", C::Sync,
                               {arg<&GetRowArgs::id>("id"), arg<&GetRowArgs::source>("source"),
                                arg<&GetRowArgs::table>("table"), arg<&GetRowArgs::fid>("fid"),
                                arg<&GetRowArgs::thumbs>("thumbs")},
                               unbuilt<GetRowArgs>("get_row")),
      make_command<LayerArgs>("layer_tilejson", C::Sync,
                              {arg<&LayerArgs::id>("id"), arg<&LayerArgs::source>("source"),
                               arg<&LayerArgs::table>("table")},
                              unbuilt<LayerArgs>("layer_tilejson")),
      make_command<IdentifyArgs>("identify", C::Async,
                                 {arg<&IdentifyArgs::id>("id"), arg<&IdentifyArgs::lon>("lon"),
                                  arg<&IdentifyArgs::lat>("lat"), arg<&IdentifyArgs::zoom>("zoom"),
                                  arg<&IdentifyArgs::tables>("tables")},
                                 unbuilt<IdentifyArgs>("identify")),
      make_command<SearchArgs>("search", C::Async,
                               {arg<&SearchArgs::id>("id"), arg<&SearchArgs::text>("text"),
                                arg<&SearchArgs::limit>("limit")},
                               unbuilt<SearchArgs>("search")),
      make_command<LayerArgs>("index_layer", C::Async,
                              {arg<&LayerArgs::id>("id"), arg<&LayerArgs::source>("source"),
                               arg<&LayerArgs::table>("table")},
                              unbuilt<LayerArgs>("index_layer")),
      make_command<IdArgs>("list_media", C::Async, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("list_media")),
      make_command<IdArgs>("list_timeline", C::Async, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("list_timeline")),
      make_command<IdArgs>("check_survey", C::Async, {arg<&IdArgs::id>("id")}, unbuilt<IdArgs>("check_survey")),
      make_command<DuplicatesArgs>("survey_duplicates", C::Async,
                                   {arg<&DuplicatesArgs::id>("id"), arg<&DuplicatesArgs::metres>("metres"),
                                    arg<&DuplicatesArgs::hours>("hours")},
                                   unbuilt<DuplicatesArgs>("survey_duplicates")),
  };
}

}  // namespace ostramere
