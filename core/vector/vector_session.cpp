/*
 * Opens a vector source as a session: the source is resolved and inspected, then either an indexed
 * GeoPackage is used where it lies or the source is imported once into a cache GeoPackage, and
 * that GeoPackage is opened for its layers. Imports into one cache folder run one at a time under
 * a process-wide lock per folder, and a finished cache file is found again by a plain existence
 * check. The display-name rule compares fully lower-cased code points and maps each back to a byte
 * offset, so a cut always falls after a whole character.
 */
#include "core/vector/vector_session.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/base/staged_outputs.h"
#include "core/base/log.h"
#include "core/base/source_fingerprint.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/survey/survey_registry.h"
#include "core/vector/vector_import.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// One lock per cache folder, made on first use and kept for the process:
// one import per folder at a time, imports of different files in parallel.
std::shared_ptr<std::mutex> import_lock_for(const fs::path& folder) {
  // Both statics live for the process; the map's mutex guards only the lookup, while the caller
  // holds the returned mutex for the import itself.
  static std::mutex table_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> table;
  std::lock_guard lock(table_mutex);
  auto& slot = table[folder.string()];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

void phase(const VectorOpenContext& context, std::string_view name) {
  if (context.on_phase) context.on_phase(name);
}

// A text lower-cased one character at a time (full case mapping, so one
// character may give several), as code points. `ends`, when asked, gets
// for each code point of the result the byte offset in `text` after the
// character it came from, or 0 inside a character's expansion: a prefix may
// only end where a whole character ends. Invalid bytes read as U+FFFD.
std::vector<UChar32> lowered_code_points(std::string_view text, std::vector<std::size_t>* ends = nullptr) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // U8_NEXT gives a negative value for malformed bytes, having already moved past them.
    if (c < 0) c = 0xFFFD;
    UChar source[2];
    std::int32_t source_len = 0;
    U16_APPEND_UNSAFE(source, source_len, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale gives root full lowercasing; U+0130 (İ) becomes i plus U+0307, two code
    // points from one character.
    std::int32_t len = u_strToLower(lowered, 8, source, source_len, "", &status);
    std::vector<UChar32> expansion;
    // On failure or an overlong result the character is kept as it was, so each input character
    // gives at least one code point.
    if (U_FAILURE(status) || len > 8) {
      expansion.push_back(c);
    } else {
      for (std::int32_t k = 0; k < len;) {
        UChar32 l = 0;
        U16_NEXT(lowered, k, len, l);
        expansion.push_back(l);
      }
    }
    for (std::size_t k = 0; k < expansion.size(); ++k) {
      out.push_back(expansion[k]);
      // Example: "İa" gives ends {0, 2, 3}: the i inside İ's expansion gets 0, the dot after it 2
      // (İ is two bytes), and a gets 3.
      if (ends) ends->push_back(k + 1 == expansion.size() ? static_cast<std::size_t>(i) : 0);
    }
  }
  return out;
}

std::string ascii_dash_to_underscore(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

Result<fs::path> converted_gpkg(const std::string& work_path, const VectorOpenContext& context,
                                const std::string& name, std::vector<std::string>& warnings) {
  auto stamp = file_stamp(work_path);
  // The size passed is 0 when the file cannot be stat'ed.
  fs::path folder = context.app_cache / "vectors" / source_fingerprint(work_path, stamp ? stamp->size : 0);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(CoreError::io(ec));
  const fs::path target = folder / "layers.gpkg";
  // Checked without the lock: the cache file is only put in place whole, so its existence means
  // the import finished.
  if (fs::exists(target, ec)) return target;

  phase(context, "indexing");
  auto folder_lock = import_lock_for(folder);
  std::lock_guard hold(*folder_lock);
  // Checked again under the lock, since another thread may have finished the same import while
  // this one waited.
  if (fs::exists(target, ec)) return target;

  // Staged beside the cache file and put in place whole: a reader never
  // sees half an import, and a killed one is swept by the next start.
  StagedOutputs outputs;
  OST_TRY(fs::path staged, outputs.stage_file(target));
  const auto start = std::chrono::steady_clock::now();
  CombineOptions options{{work_path}, target.string(), true};
  auto imported = import_vector_source(options, staged);
  // On failure the error goes through the staging object and commit is never called.
  if (!imported) return fail(outputs.as_targets(imported.error()));
  // Import warnings reach the caller only on the open that performs the import; a reused cache
  // file adds none.
  warnings.insert(warnings.end(), imported->warnings.begin(), imported->warnings.end());
  OST_CHECK(outputs.commit());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  log::get("ostramere_core::vector_view")
      ->info("vector layer {}: copied to the cache GeoPackage in {:.3f}s", name, elapsed.count());
  return target;
}

}  // namespace

std::size_t SessionTileKeyHash::operator()(const SessionTileKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.layer);
  // Mixes z, x and y in that order with a multiply-and-xor step, so swapping x and y usually
  // changes the hash.
  for (std::uint32_t v : {k.z, k.x, k.y}) h = h * 1000003u ^ std::hash<std::uint32_t>{}(v);
  return h;
}

std::string session_display_name(std::string_view table, std::string_view session_name) {
  std::vector<std::size_t> ends;
  const auto lowered = lowered_code_points(table, &ends);
  const std::string name(session_name);
  for (const std::string& stem : {name, ascii_dash_to_underscore(name)}) {
    const auto stem_points = lowered_code_points(stem);
    for (UChar32 separator : {U'_', U'-', U' ', U'.'}) {
      auto prefix = stem_points;
      prefix.push_back(separator);
      // Only a prefix strictly shorter than the table is tried, so a table equal to "<name>_"
      // keeps its full name.
      if (lowered.size() <= prefix.size()) continue;
      if (!std::equal(prefix.begin(), prefix.end(), lowered.begin())) continue;
      // Example: for table "Roads_main" and name "roads", the prefix "roads_" ends at byte 6 of
      // the table, and the answer is "main".
      const std::size_t cut = ends[prefix.size() - 1];
      // 0 means the separator came out of a longer character's expansion; a cut at or past the end
      // would leave nothing.
      if (cut == 0 || cut >= table.size()) continue;
      return std::string(table.substr(cut));
    }
  }
  return std::string(table);
}

bool gpkg_usable_in_place(const fs::path& path) {
  auto conn = sqlite::open_untrusted(path);
  if (!conn) return false;
  auto layers = conn->prepare(
      "SELECT c.table_name, g.column_name FROM gpkg_contents c JOIN gpkg_geometry_columns g "
      "ON g.table_name = c.table_name WHERE c.data_type = 'features'");
  if (!layers) return false;
  auto count = conn->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!count) return false;
  bool any = false;
  while (true) {
    auto row = layers->step();
    if (!row) return false;
    if (!*row) break;
    // Rows whose names are not text are skipped and do not count toward `any`.
    if (layers->column_type(0) != SQLITE_TEXT || layers->column_type(1) != SQLITE_TEXT) continue;
    any = true;
    count->reset();
    // The expected index table is rtree_<table>_<geometry column>; the name is bound as a value,
    // not spliced into the SQL.
    if (!count->bind_text(1, fmt::format("rtree_{}_{}", layers->column_text(0), layers->column_text(1)))) return false;
    auto counted = count->step();
    // A step error, no row or a zero count means a feature table lacks its index, so the whole
    // file is imported instead.
    if (!counted || !*counted || count->column_int64(0) <= 0) return false;
  }
  // A GeoPackage with no usable feature table also goes through the import.
  return any;
}

Result<std::shared_ptr<VectorSession>> open_vector_session(const std::string& user_path,
                                                           const std::string& work_path,
                                                           const VectorOpenContext& context) {
  // A path that cannot be stat'ed fails early, naming the user's path rather than the checked one.
  if (!file_stamp(work_path)) return fail(fmt::format("File not found: {}", user_path));
  auto session = std::make_shared<VectorSession>();
  session->id = new_uuid_v4();
  session->path = user_path;
  VectorLayersInfo& info = session->info;
  info.id = session->id;
  info.path = user_path;
  info.name = file_stem_or_layer(user_path);

  phase(context, "reading");
  {
    // The resolved source (a KMZ's extracted folder) lives until the import
    // is done; the session reads only its GeoPackage afterwards.
    OST_TRY(ResolvedVectorSource resolved, resolve_vector_source(work_path));
    OST_TRY(VectorSourceInfo inspected, inspect_vector_source(resolved.path, resolved.drivers));
    info.driver = inspected.driver;
    // Only a GeoPackage with every feature table indexed is read in place; any other GeoPackage is
    // imported like other formats.
    if (inspected.driver == "GPKG" && gpkg_usable_in_place(work_path)) {
      session->gpkg_path = work_path;
      info.converted = false;
    } else {
      OST_TRY(session->gpkg_path, converted_gpkg(work_path, context, info.name, info.warnings));
      info.converted = true;
    }
  }

  phase(context, "opening");
  OST_TRY(session->gpkg, open_gpkg(session->gpkg_path, session->id, false, declared_survey_layer_enrichment()));
  // A GeoPackage whose catalogue yields no layers fails here, even right after a successful
  // import.
  if (session->gpkg->layers().empty()) return fail(fmt::format("{} has no vector layers", info.name));
  info.layers = session->gpkg->layers();
  for (auto& layer : info.layers) layer.display_name = session_display_name(layer.table, info.name);
  for (const auto& layer : info.layers)
    if (layer.unmappable_reason) info.warnings.push_back(fmt::format("{}: {}", layer.display_name, *layer.unmappable_reason));
  *session->tile_cache.lock() = open_tile_cache(context.tile_cache_folder, work_path);
  log::get("ostramere_lib::commands::raster")
      ->info("vector layers {}: {} tables from {}", session->id, info.layers.size(), user_path);
  return session;
}

}  // namespace ostramere
