// Web layers, the tile cache, capabilities and dataset downloads.
#include <filesystem>

#include "app/ipc/dispatcher.h"
#include "app/ipc/events.h"
#include "app/jobs/job.h"
#include "app/services/app_cache.h"
#include "app/services/data_folder.h"
#include "app/services/paths.h"
#include "core/base/text.h"
#include "core/vector/tile_cache.h"
#include "core/web/download.h"
#include "core/web/http_fetch.h"
#include "core/web/web_source.h"
#include "core/web/web_tile.h"

namespace ostramere {

namespace {

using C = CommandClass;

// A capabilities document is refused past 32 MiB.
constexpr std::uint64_t kCapabilitiesBound = 32 * 1024 * 1024;

struct IdArgs {
  std::string id;
};
struct RegisterArgs {
  std::string id;
  WebSource source;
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

// The tile cache's folder and the bytes its tiles take.
struct TileCacheInfo {
  std::string path;
  std::uint64_t bytes = 0;
};

// Where a download landed and how many bytes it wrote.
struct DownloadResult {
  std::string path;
  std::uint64_t bytes = 0;
};

}  // namespace

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::TileCacheInfo> {
  using R = ostramere::TileCacheInfo;
  static constexpr std::string_view name = "TileCacheInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::path>("path"), field<&R::bytes>("bytes")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::DownloadResult> {
  using R = ostramere::DownloadResult;
  static constexpr std::string_view name = "DownloadResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::path>("path"), field<&R::bytes>("bytes")});
};

namespace ostramere {

namespace {

Result<std::nullptr_t> register_web_layer(AppHandle& app, RegisterArgs& a) {
  // Refused now rather than per tile: a template that repeats a long value
  // would otherwise be expanded for every tile the map asks for.
  OST_CHECK(check_web_tile_addresses(a.source));
  app.state.web_layers.insert(a.id, std::make_shared<WebSource>(std::move(a.source)));
  return nullptr;
}

Result<std::nullptr_t> unregister_web_layer(AppHandle& app, IdArgs& a) {
  app.state.web_layers.remove(a.id);
  return nullptr;
}

Result<TileCacheInfo> tile_cache_info(AppHandle& app, NoArgs&) {
  auto folder = tile_cache_folder(app.state);
  if (!folder) return fail("no data folder");
  return TileCacheInfo{utf8_lossy(folder->string()), tile_cache_bytes(*folder)};
}

Result<std::uint64_t> clear_tile_cache(AppHandle& app, NoArgs&) {
  auto folder = tile_cache_folder(app.state);
  if (!folder) return fail("no data folder");
  return clear_tile_cache_files(*folder);
}

Result<std::string> fetch_capabilities(AppHandle&, UrlArgs& a) {
  OST_TRY(auto fetched, http_get(a.url, kCapabilitiesBound));
  return utf8_lossy(fetched.body);
}

// The folder a download lands in: the root the user chose (it must be
// writable, and is created when missing) or the data folder. Either joins
// the allow-list so that the file can be opened afterwards.
Result<std::filesystem::path> download_folder(AppHandle& app, const std::optional<std::string>& root) {
  std::filesystem::path folder;
  if (root && !trim_white(*root).empty()) {
    OST_TRY(CheckedPath checked, ensure_writable(app.state, *root));
    folder = checked.path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("Cannot use the data folder " + *root + ": " + ec.message());
  } else {
    OST_TRY(folder, resolve_data_folder(app.state));
  }
  allow_dir(app.state, folder);
  return folder;
}

Result<DownloadedFile> download_file(AppHandle& app, const Job& job, const std::string& url, const std::string& kind,
                                     const std::optional<std::string>& root) {
  OST_TRY(auto folder, download_folder(app, root));
  return download_to_folder({}, url, folder, kind, [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
    emit_download_progress(job.app(), job.id(), bytes, total);
  });
}

Result<DownloadResult> download_dataset(AppHandle& app, DownloadArgs& a) {
  if (a.kind != "vector" && a.kind != "raster") return fail("Unknown dataset kind " + a.kind);
  return run_job(app.shared_from_this(), a.job_id, "download", [&](Job& job) -> Result<DownloadResult> {
    OST_TRY(auto done, download_file(app, job, a.url, a.kind, a.root));
    return DownloadResult{done.path.string(), done.bytes};
  });
}

}  // namespace

std::vector<CommandDef> web_commands() {
  return {
      make_command<RegisterArgs>("register_web_layer", C::Sync,
                                 {arg<&RegisterArgs::id>("id"), arg<&RegisterArgs::source>("source")},
                                 register_web_layer),
      make_command<IdArgs>("unregister_web_layer", C::Inline, {arg<&IdArgs::id>("id")}, unregister_web_layer),
      make_command<NoArgs>("tile_cache_info", C::Sync, {}, tile_cache_info),
      make_command<NoArgs>("clear_tile_cache", C::Sync, {}, clear_tile_cache),
      // The page shows a failed capabilities fetch as the bare description.
      make_command<UrlArgs>("fetch_capabilities", C::Async, {arg<&UrlArgs::url>("url")}, fetch_capabilities, true),
      make_command<DownloadArgs>("download_dataset", C::Async,
                                 {arg<&DownloadArgs::job_id>("jobId"), arg<&DownloadArgs::url>("url"),
                                  arg<&DownloadArgs::kind>("kind"), arg<&DownloadArgs::root>("root")},
                                 download_dataset),
  };
}

}  // namespace ostramere
