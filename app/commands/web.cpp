// Web layers, the tile cache, capabilities and dataset downloads.
#include "app/ipc/dispatcher.h"
#include "app/services/app_cache.h"
#include "core/base/text.h"
#include "core/vector/tile_cache.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct IdArgs {
  std::string id;
};
struct RegisterArgs {
  std::string id;
  RecordArg source;
};
struct UrlArgs {
  std::string url;
};
struct DownloadArgs {
  std::string job_id;
  std::string url;
  std::string kind;
  std::optional<std::string> root;
};

Result<Json> unregister_web_layer(AppHandle& app, IdArgs& a) {
  app.state.web_layers.remove(a.id);
  return Json(nullptr);
}

Result<Json> tile_cache_info(AppHandle& app, NoArgs&) {
  auto folder = tile_cache_folder(app.state);
  if (!folder) return fail("no data folder");
  Json answer = Json::object();
  answer["path"] = utf8_lossy(folder->string());
  answer["bytes"] = tile_cache_bytes(*folder);
  return answer;
}

Result<Json> clear_tile_cache(AppHandle& app, NoArgs&) {
  auto folder = tile_cache_folder(app.state);
  if (!folder) return fail("no data folder");
  return Json(clear_tile_cache_files(*folder));
}

}  // namespace

std::vector<CommandDef> web_commands() {
  return {
      make_command<RegisterArgs>("register_web_layer", C::Sync,
                                 {arg<&RegisterArgs::id>("id"), arg<&RegisterArgs::source>("source")},
                                 unbuilt<RegisterArgs>("register_web_layer")),
      make_command<IdArgs>("unregister_web_layer", C::Inline, {arg<&IdArgs::id>("id")}, unregister_web_layer),
      make_command<NoArgs>("tile_cache_info", C::Sync, {}, tile_cache_info),
      make_command<NoArgs>("clear_tile_cache", C::Sync, {}, clear_tile_cache),
      // The page shows a failed capabilities fetch as the bare description.
      make_command<UrlArgs>("fetch_capabilities", C::Async, {arg<&UrlArgs::url>("url")},
                            unbuilt<UrlArgs>("fetch_capabilities"), true),
      make_command<DownloadArgs>("download_dataset", C::Async,
                                 {arg<&DownloadArgs::job_id>("jobId"), arg<&DownloadArgs::url>("url"),
                                  arg<&DownloadArgs::kind>("kind"), arg<&DownloadArgs::root>("root")},
                                 unbuilt<DownloadArgs>("download_dataset")),
  };
}

}  // namespace ostramere
