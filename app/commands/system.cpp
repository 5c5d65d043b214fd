// System commands: program facts, the data folder, the thread budget, the
// file to open first, project text, raw-body saves and file dialogs.
#include "app/ipc/dispatcher.h"
#include "app/services/dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/services/app_folders.h"
#include "app/services/context.h"
#include "app/services/data_folder.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "core/base/atomic_file.h"
#include "core/gdal/gdal_probe.h"
#include "core/base/thread_budget.h"
#include "core/base/log.h"
#include "core/serve/protocol.h"
#include "core/base/text.h"
#include "core/forms/form_csv.h"
#include "core/json/json_value.h"

#include <sqlite3.h>

namespace ostramere {

namespace {

using C = CommandClass;

// raw_body fills this from the request itself rather than from named arguments; bytes is the whole
// body, and raw records whether it came as raw bytes, which save_file requires.
struct SaveFileArgs {
  bool raw = false;
  std::string bytes;
  std::optional<std::string> path;  // the "x-path" header, percent-encoded
};
// An absent or blank path clears the data folder (see set_data_folder).
struct SetDataFolderArgs {
  std::optional<std::string> path;
};
// An absent count is stored as zero, which set_max_threads logs as automatic.
struct SetMaxThreadsArgs {
  std::optional<std::uint64_t> threads;
};
struct PathArgs {
  std::string path;
};
struct PickArgs {
  PickOptions options;
};

// The reply of app_info; the RecordSpec below gives each field a JSON key equal to its name.
struct AppInfo {
  std::string name;
  std::string version;
  std::string platform;
  GdalStatus gdal;
  std::size_t cpu_threads = 0;
  std::size_t max_threads = 0;
  std::size_t default_workers = 0;
  std::string shell_version;
  std::string webview_version;
  std::string sqlite_version;
};

}  // namespace

}  // namespace ostramere

// Maps each AppInfo field to its JSON key, in declaration order, under the record name "AppInfo".
template <>
struct ostramere::json::RecordSpec<ostramere::AppInfo> {
  using R = ostramere::AppInfo;
  static constexpr std::string_view name = "AppInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::name>("name"),
      field<&R::version>("version"),
      field<&R::platform>("platform"),
      field<&R::gdal>("gdal"),
      field<&R::cpu_threads>("cpu_threads"),
      field<&R::max_threads>("max_threads"),
      field<&R::default_workers>("default_workers"),
      field<&R::shell_version>("shell_version"),
      field<&R::webview_version>("webview_version"),
      field<&R::sqlite_version>("sqlite_version"),
  });
};

namespace ostramere {

namespace {

// The lambda ignores its string_view and reads the request directly: the raw flag, the whole body,
// and the "x-path" header when present; with no header, path stays empty and save_file refuses.
ArgSpec<SaveFileArgs> raw_body() {
  return {"body", ArgKind::Bytes, false,
          [](const Args& a, std::string_view, SaveFileArgs& out) -> std::expected<void, std::string> {
            out.raw = a.request().raw;
            out.bytes = a.request().body;
            auto it = a.request().headers.find("x-path");
            if (it != a.request().headers.end()) out.path = it->second;
            return {};
          }};
}

namespace fs = std::filesystem;

auto logger() { return log::get("ostramere_lib::commands::system"); }

// Tab and codes 32 to 126 pass; any other control byte or any byte above 126, so every byte of a
// multi-byte UTF-8 character, fails. Example: "a b" passes, "a\nb" fails.
bool header_is_visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

Result<std::uint64_t> save_file(AppHandle& app, SaveFileArgs& a) {
  // A missing header and one with bytes outside printable ASCII get the same "no path" answer;
  // names outside ASCII must arrive percent-encoded and are decoded only after this test.
  if (!a.path || !header_is_visible_ascii(*a.path)) return fail("save_file: no path");
  std::string path = percent_decode(*a.path);
  // The path is judged writable before the raw test, so a refused path is reported even for a body
  // that is not raw.
  OST_TRY(CheckedPath target, ensure_writable(app.state, path));
  if (!a.raw) return fail("save_file: the body must be raw bytes");
  // A failed write never destroys the earlier file.
  OST_CHECK(write_atomic(target.path(), a.bytes));
  // The answer is the count of body bytes handed to write_atomic, e.g. 1024 for a 1 KiB body.
  return a.bytes.size();
}

Result<GdalStatus> gdal_status(AppHandle&, NoArgs&) { return probe_gdal(app_gdal_setup()); }

Result<AppInfo> app_info(AppHandle& app, NoArgs&) {
  // max_threads is what worker_budget_for gives for all n hardware threads with 0 as its second
  // argument; default_workers is the current budget, held to at most max_threads.
  const std::size_t n = cpu_count();
  const std::size_t max_threads = worker_budget_for(n, 0);
  const ProductRecord product;
  return AppInfo{std::string(product.product_name),
                 std::string(product.version),
                 "linux",
                 probe_gdal(app_gdal_setup()),
                 n,
                 max_threads,
                 std::min(max_threads, worker_budget()),
                 app.shell_version,
                 app.webview_version,
                 sqlite3_libversion()};
}

Result<std::size_t> set_max_threads(AppHandle&, SetMaxThreadsArgs& a) {
  // An absent count stores 0, which the log line shows as automatic; the answer is the budget
  // worker_budget computes after the store.
  thread_cap.store(static_cast<std::size_t>(a.threads.value_or(0)), std::memory_order_relaxed);
  // GDAL calls read the budget when they start (`gdal_call_threads`), so
  // nothing of GDAL's needs changing here.
  const std::size_t n = worker_budget();
  logger()->info("processing threads: {} (cap {})", n, a.threads ? std::to_string(*a.threads) : "automatic");
  return n;
}

Result<std::string> data_folder(AppHandle&, NoArgs&) {
  // The folder is worked out from the program's folder and the roaming data directory, not from
  // the saved choice.
  OST_TRY(fs::path folder, default_data_folder(exe_folder(), roaming_data_dir()));
  return folder.string();
}

// The chosen folder must be one the user picked (it is then allowed already)
// or the one kept from an earlier run; any other is refused. The folder is
// kept as it was judged, so the caches and downloads written into it later
// never walk a link out of it.
Result<std::nullptr_t> set_data_folder(AppHandle& app, SetDataFolderArgs& a) {
  std::optional<fs::path> value;
  // A missing or all-white path leaves value empty, which clears both the folder in the state and
  // the saved setting.
  if (a.path && !trim_white(*a.path).empty()) {
    const std::string& text = *a.path;
    std::error_code ec;
    // Tested before the grants, so a path that is no folder gets a plain "is not a folder" answer.
    if (!fs::is_directory(text, ec)) return fail(text + " is not a folder");
    auto kept = load_saved_data_folder();
    fs::path folder = normalize_path(text);
    // Only the folder saved from an earlier run skips the grant test; both sides go through
    // normalize_path before they are compared.
    if (!kept || normalize_path(kept->native()) != folder) {
      // Any other folder must be writable under the grants, and the checked path replaces the
      // typed one.
      OST_TRY(CheckedPath checked, ensure_writable(app.state, text));
      folder = checked.path();
    }
    // The folder joins the grants whichever way it was accepted.
    allow_dir(app.state, folder);
    value = std::move(folder);
  }
  // The state and the saved setting receive the same value, so a later load_saved_data_folder
  // returns this choice.
  app.state.data_folder.with([&](auto& slot) { slot = value; });
  save_data_folder_setting(value);
  return nullptr;
}

Result<std::optional<std::string>> take_pending_open(AppHandle& app, NoArgs&) {
  // std::exchange empties the slot while returning its value, so each pending file is handed out
  // once and a second call answers none.
  return app.state.pending_open.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
}

// 64 MiB, that is 67,108,864 bytes; read_text_file refuses a larger project before reading it.
constexpr std::uintmax_t kProjectLimit = 64ull * 1024 * 1024;

// At least five characters are needed: "a.qvrd" passes, "qvrd" fails the length test, and case is
// ignored, so "A.QVRD" passes.
bool ends_with_qvrd(std::string_view path) {
  if (path.size() <= 4) return false;
  return ascii_iequals(path.substr(path.size() - 5), ".qvrd");
}

// The kinds of file each section of a project may name: a project is a file
// from anyone, and must not open the way to a key store or a mail folder.
struct ProjectSection {
  const char* member;
  std::vector<std::string_view> extensions;
};
// Only these three members are read; an extension counts only under the section that names the
// file, so a ".tif" listed under "surveys" is not allowed.
const ProjectSection kProjectSections[] = {
    {"surveys", {"ketlo", "zip", "gpkg"}},
    {"vectors", {"gpkg", "geojson", "json", "shp", "kml", "kmz", "gpx", "csv", "fgb", "gml", "zip", "sqlite", "tab",
                 "mif", "dxf"}},
    {"rasters", {"tif", "tiff", "jp2", "png", "jpg", "jpeg", "img", "asc", "dem", "hgt", "nc", "mbtiles", "webp", "gpkg",
                 "ecw", "sid", "bil", "vrt"}},
};

// The extension loses its dot and is lowered in ASCII: "Map.TIF" gives "tif", found under rasters;
// a name with no extension fails.
bool has_section_extension(const fs::path& path, const ProjectSection& section) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return std::find(section.extensions.begin(), section.extensions.end(), ext) != section.extensions.end();
}

// Files a project names may be read (never written), and only when they are
// existing regular files of the kind their section holds.
std::size_t allow_project_files(AppState& state, const fs::path& project, const std::string& text) {
  // Text that does not parse within parse_bounded's limits, or whose root is not a JSON object,
  // allows nothing and counts zero.
  auto parsed = json::parse_bounded(text);
  if (!parsed || !parsed->is_object()) return 0;
  const Json& root = *parsed;
  const fs::path folder = project.parent_path();
  std::size_t counted = 0;
  const ProjectSection* current = nullptr;
  // current points at the section being walked, so the extension test uses that section's list;
  // relative paths and anything not a regular file, such as a folder or a missing entry, are
  // skipped.
  auto allow_existing = [&](const fs::path& p) {
    if (!p.is_absolute() || !has_section_extension(p, *current)) return false;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    allow_file(state, p, Grant::Read);
    return true;
  };
  for (const auto& section : kProjectSections) {
    current = &section;
    const char* member = section.member;
    auto it = root.find(member);
    if (it == root.end() || !it->is_array()) continue;
    // Entries that are not objects are skipped; an entry may give both "path" and "relative", and
    // each is tried on its own.
    for (const auto& entry : *it) {
      if (!entry.is_object()) continue;
      if (auto p = entry.find("path"); p != entry.end() && p->is_string()) {
        if (allow_existing(p->get<std::string>())) ++counted;
      }
      if (auto r = entry.find("relative"); r != entry.end() && r->is_string()) {
        // A "relative" entry is resolved against the project's own folder and may be allowed, but
        // it is never counted.
        allow_existing(folder / r->get<std::string>());
      }
    }
  }
  // The count covers only absolute "path" entries that were allowed; read_text_file logs it.
  return counted;
}

Result<std::string> read_text_file(AppHandle& app, PathArgs& a) {
  // The grant test runs first; the extension test then looks at the text as the page sent it, not
  // at the checked path.
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, a.path));
  const fs::path& path = checked.path();
  if (!ends_with_qvrd(a.path)) return fail("Only a .qvrd project is read this way");
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return fail(CoreError::io(ec));
  // The size is taken before reading, so a file over 64 MiB is refused without being loaded.
  if (size > kProjectLimit) return fail("The file is too large to be a project");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(CoreError::io_errno());
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Text that lossy UTF-8 decoding would change holds invalid UTF-8 and is refused.
  if (utf8_lossy(text) != text) return fail(CoreError::io("stream did not contain valid UTF-8"));
  // The files the project names are granted for reading before the text is returned.
  std::size_t counted = allow_project_files(app.state, path, text);
  logger()->info("project {}: {} files it names may be opened", a.path, counted);
  return text;
}

bool is_definition_text(std::string_view path) {
  // path.size() > ext.size() rejects a bare ".csv"; the match ignores case, so "Layers.CSV"
  // passes.
  for (std::string_view ext : {".csv", ".tsv", ".txt"}) {
    if (path.size() > ext.size() && ascii_iequals(path.substr(path.size() - ext.size()), ext)) return true;
  }
  return false;
}

// A layer definition pasted as a table: the picked text only, never the
// project reader's wider rights, and never more than a definition can be.
Result<std::string> read_definition_text(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, a.path));
  const fs::path& path = checked.path();
  if (!is_definition_text(a.path)) return fail("Only a .csv, .tsv or .txt file is read this way");
  std::error_code ec;
  // Only regular files are read; a folder named "x.csv" is refused here.
  if (!fs::is_regular_file(path, ec)) return fail("\"" + a.path + "\" is not a file.");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(CoreError::io_errno());
  // Read one byte past the limit rather than trust a size taken earlier.
  std::string text(forms::kDefinitionTextLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount gives the bytes actually read: a file of the limit plus 10 bytes fills all limit plus 1
  // and is refused below, while a shorter file yields exactly its length.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > forms::kDefinitionTextLimit) return fail("The file is too large to be a definition text");
  if (utf8_lossy(text) != text) return fail("The file is not UTF-8 text");
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

Result<bool> file_exists(AppHandle& app, PathArgs& a) {
  // A path outside the grants answers false, the same as a missing file, rather than an error.
  if (!is_allowed(app.state, a.path)) return false;
  std::error_code ec;
  // The error code is dropped, so a failed test also answers false.
  return fs::exists(normalize_path(a.path), ec);
}

}  // namespace

// save_file alone takes its input from the raw body through raw_body; every other command binds
// named arguments or none.
std::vector<CommandDef> system_commands() {
  return {
      make_command<NoArgs>("app_info", C::Inline, {}, app_info),
      make_command<NoArgs>("gdal_status", C::Inline, {}, gdal_status),
      make_command<SaveFileArgs>("save_file", C::Inline, {raw_body()}, save_file),
      make_command<NoArgs>("data_folder", C::Inline, {}, data_folder),
      make_command<SetDataFolderArgs>("set_data_folder", C::Inline, {arg<&SetDataFolderArgs::path>("path")},
                                      set_data_folder),
      make_command<SetMaxThreadsArgs>("set_max_threads", C::Inline, {arg<&SetMaxThreadsArgs::threads>("threads")},
                                      set_max_threads),
      make_command<NoArgs>("take_pending_open", C::Inline, {}, take_pending_open),
      make_command<PathArgs>("read_text_file", C::Sync, {arg<&PathArgs::path>("path")},
                             read_text_file),
      make_command<PathArgs>("read_definition_text", C::Sync, {arg<&PathArgs::path>("path")},
                             read_definition_text),
      make_command<PathArgs>("file_exists", C::Sync, {arg<&PathArgs::path>("path")}, file_exists),
      make_command<PickArgs>("pick_open", C::Async, {arg<&PickArgs::options>("options")},
                             [](AppHandle& app, PickArgs& a) { return pick_open(app, a.options); }),
      make_command<PickArgs>("pick_save", C::Async, {arg<&PickArgs::options>("options")},
                             [](AppHandle& app, PickArgs& a) { return pick_save(app, a.options); }),
  };
}

}  // namespace ostramere
