// System commands: program facts, the data folder, the thread budget, the
// file to open first, project text, raw-body saves, file dialogs and the
// GDAL-backed inspection commands.
#include "app/dispatcher.h"
#include "app/services/dialogs.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct SaveFileArgs {
  std::string bytes;
  std::optional<std::string> path;  // the "x-path" header, percent-encoded
};
struct SetDataFolderArgs {
  std::optional<std::string> path;
};
struct SetMaxThreadsArgs {
  std::optional<std::uint64_t> threads;
};
struct PathArgs {
  std::string path;
};
struct PickArgs {
  PickOptions options;
};
struct CrsInfoArgs {
  std::string input;
};

ArgSpec<SaveFileArgs> raw_body() {
  return {"body", [](const Args& a, std::string_view, SaveFileArgs& out) -> std::expected<void, std::string> {
            out.bytes = a.request().body;
            auto it = a.request().headers.find("x-path");
            if (it != a.request().headers.end()) out.path = it->second;
            return {};
          }};
}

}  // namespace

std::vector<CommandDef> system_commands() {
  return {
      make_command<NoArgs>("app_info", C::Inline, {}, unbuilt<NoArgs>("app_info")),
      make_command<NoArgs>("gdal_status", C::Inline, {}, unbuilt<NoArgs>("gdal_status")),
      make_command<SaveFileArgs>("save_file", C::Inline, {raw_body()}, unbuilt<SaveFileArgs>("save_file")),
      make_command<NoArgs>("data_folder", C::Inline, {}, unbuilt<NoArgs>("data_folder")),
      make_command<SetDataFolderArgs>("set_data_folder", C::Inline, {arg<&SetDataFolderArgs::path>("path")},
                                      unbuilt<SetDataFolderArgs>("set_data_folder")),
      make_command<SetMaxThreadsArgs>("set_max_threads", C::Inline, {arg<&SetMaxThreadsArgs::threads>("threads")},
                                      unbuilt<SetMaxThreadsArgs>("set_max_threads")),
      make_command<NoArgs>("take_pending_open", C::Inline, {}, unbuilt<NoArgs>("take_pending_open")),
      make_command<PathArgs>("read_text_file", C::Sync, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("read_text_file")),
      make_command<PathArgs>("file_exists", C::Sync, {arg<&PathArgs::path>("path")}, unbuilt<PathArgs>("file_exists")),
      make_command<PickArgs>("pick_open", C::Async, {arg<&PickArgs::options>("options")},
                             [](AppHandle& app, PickArgs& a) { return pick_open(app, a.options); }),
      make_command<PickArgs>("pick_save", C::Async, {arg<&PickArgs::options>("options")},
                             [](AppHandle& app, PickArgs& a) { return pick_save(app, a.options); }),
      make_command<CrsInfoArgs>("crs_info", C::Async, {arg<&CrsInfoArgs::input>("input")},
                                unbuilt<CrsInfoArgs>("crs_info")),
      make_command<PathArgs>("inspect_raster", C::Async, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("inspect_raster")),
      make_command<PathArgs>("inspect_vector", C::Async, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("inspect_vector")),
      make_command<PathArgs>("inspect_file", C::Async, {arg<&PathArgs::path>("path")}, unbuilt<PathArgs>("inspect_file")),
  };
}

}  // namespace ostramere
