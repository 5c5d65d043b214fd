/*
 * Merges survey archives into one GeoPackage built in a staging place. Before anything is staged
 * it checks the output path, the media folder beside it and the preview's geometry conflicts.
 * MergeRun then opens each archive in turn. For each one it appends every survey data layer
 * through GDAL with provenance columns, re-points the layer's media child rows at the new fids,
 * copies the photo and video folders under a per-archive name, and collects registry rows; at the
 * end it writes the registry into the output. Problems with a single layer, file or registry row
 * become warnings; failing to open an archive, or an I/O error, stops the merge.
 */
#include "core/convert/merge_surveys.h"

#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <gdal.h>

#include "core/archive/backup.h"
#include "core/base/atomic_file.h"
#include "core/base/file_copy.h"
#include "core/base/text.h"
#include "core/convert/merge_children.h"
#include "core/convert/merge_preview.h"
#include "core/convert/output_paths.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"
#include "core/survey/survey_registry.h"
#include "core/vector/vectors.h"
#include "core/zip/zip_safe.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRegistryTable =
    "CREATE TABLE IF NOT EXISTS ketlo_survey_layers (table_slug TEXT PRIMARY KEY, name TEXT, geometry_type TEXT, "
    "definition TEXT);";
// OR IGNORE keeps whatever row already holds a slug.
constexpr std::string_view kRegistryInsert =
    "INSERT OR IGNORE INTO ketlo_survey_layers (table_slug, name, geometry_type, definition) VALUES (?1, ?2, ?3, "
    "?4)";
// OR REPLACE registers the registry as an attributes table in gpkg_contents, replacing any row it
// already has there.
constexpr std::string_view kRegistryContents =
    "INSERT OR REPLACE INTO gpkg_contents (table_name, data_type, identifier, description, last_change) VALUES "
    "('ketlo_survey_layers', 'attributes', 'ketlo_survey_layers', 'Merged by Ostramere', datetime('now'))";

std::string conflict_text(const std::vector<std::string>& slugs) {
  std::string joined;
  for (const auto& s : slugs) joined += (joined.empty() ? "" : ", ") + s;
  return fmt::format(
      "the same layer is a different shape in different archives: {}. Rename one on the phone, or leave that "
      "archive out.",
      joined);
}

// symlink_status looks at a link itself, so a dangling link counts as present.
bool path_present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The name becomes a folder inside the media folder: "." or ".." would put
// its files beside or above that folder, a "/" in a title nest them.
bool names_one_folder(std::string_view name) {
  // An empty name or one holding NUL is also refused, which sends merge_source_name on to its next
  // choice.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Where one archive's objects of a layer went in the output; `unmatched`
// says why that cannot be told, and then its media child rows stay out.
struct LayerMoves {
  MovedFids moved;
  std::optional<std::string> unmatched;
};

// The definition is held as compact JSON with sorted keys.
struct RegistryRow {
  std::string slug, name, geometry_type, definition;
};

// Where the merge builds its outputs before they take their places.
struct MergeStage {
  fs::path gpkg;        // the output's name in its staging folder
  fs::path media;       // "media" beside it (made on first use)
  // Set only by media_folder_ready; merge_survey_archives reads it afterwards to decide whether a
  // media folder is put in place.
  bool media_made = false;
};

// Holds references to the caller's request, sources, hooks and stage, so it must not outlive them;
// run is called once, then result.
class MergeRun {
 public:
  MergeRun(const MergeRequest& request, const std::vector<MergeSource>& sources,
           const std::optional<fs::path>& work_folder, const MergeHooks& hooks, MergeStage& stage)
      : request_(request), sources_(sources), work_folder_(work_folder), hooks_(hooks), stage_(stage) {}

  // Each archive goes through the same steps in order: open, report progress, name, append layers,
  // copy media, read registry. Any hard error ends the whole merge.
  Status run(const fs::path& media_target) {
    media_target_ = media_target;
    const std::size_t n = sources_.size();
    std::vector<std::string> base_names;
    for (std::size_t i = 0; i < n; ++i) {
      OST_TRY(std::unique_ptr<Backup> backup,
              open_backup_archive(sources_[i].resolved.string(), work_folder_, merge_archive_limits()));
      const std::string title = session_title(*backup);
      report(title, merge_archive_percent(i, n));
      // base_names grows by one each pass and the unique names are worked out again over all of
      // them. The last one belongs to this archive, so two "a.zip" in different folders become "a"
      // and "a_2".
      base_names.push_back(merge_source_name(sources_[i].requested, title));
      const std::string source_name = unique_source_names(base_names).back();
      OST_CHECK(append_archive(*backup, title, source_name));
      OST_CHECK(copy_media(*backup, source_name));
      OST_CHECK(read_registry(*backup));
      // The archive closes here, removing its unpacked folder before the next opens.
    }
    // Archives fill 0 to just under 90 percent, the registry 92 and completion 100.
    report("registry", 92);
    // With no table merged, the collected warnings become the reason for the failure.
    if (merged_tables_.empty()) {
      std::string why = warnings_.empty() ? std::string("the archives hold no survey layers") : join_warnings();
      return fail(fmt::format("Nothing was merged: {}", why));
    }
    return write_registry();
  }

  MergeResult result() const {
    MergeResult r;
    r.path = request_.out_path;
    r.tables = merged_tables_.size();
    r.features = features_;
    r.media_copied = media_copied_;
    r.warnings = warnings_;
    return r;
  }

 private:
  void report(const std::string& phase, std::uint8_t percent) const {
    if (hooks_.progress) hooks_.progress(phase, percent);
  }

  std::string join_warnings() const {
    std::string out;
    for (const auto& w : warnings_) out += (out.empty() ? "" : "; ") + w;
    return out;
  }

  Status append_archive(const Backup& backup, const std::string& title, const std::string& source_name) {
    // GDAL reads views without bound; the read budget settles them first.
    OST_CHECK(probe_gpkg_views(backup.gpkg_path));
    // Only the GPKG driver may open the file, so no other driver reads the archive's data.
    static const char* const kGpkgOnly[] = {"GPKG", nullptr};
    DatasetPtr dataset(GDALOpenEx(backup.gpkg_path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                  kGpkgOnly, nullptr, nullptr));
    if (!dataset) {
      return fail(fmt::format("{}: its GeoPackage will not open ({})", title, gdal_null_pointer_error("GDALOpenEx")));
    }
    const std::string surveyor = archive_surveyor_name(backup);
    const std::string device = archive_device_id(backup);
    for (const LayerInfo& layer : survey_data_layers(backup.layers)) {
      // append_order is none when no order can pair fids; moved_fids then fails, and the layer's
      // media stay out.
      const std::string select = provenance_select(layer.table, append_order(layer), source_name, surveyor, device,
                                                   title, has_column(layer, "created_at"));
      OST_TRY(auto moved, append_layer(backup, handle(dataset), layer, title, select));
      OST_CHECK(append_children(backup, handle(dataset), layer, title, moved));
    }
    return {};
  }

  // Appends one layer's objects and answers where each of them went. A
  // layer that did not merge moved no object.
  Result<LayerMoves> append_layer(const Backup& backup, GDALDatasetH dataset, const LayerInfo& layer,
                                  const std::string& title, const std::string& select) {
    const std::string out = stage_.gpkg.string();
    // Taken before the append, so moved_fids and the child re-pointing see only the rows this
    // append writes.
    OST_TRY(std::int64_t before, last_row_id(stage_.gpkg, layer.table));
    // -addfields widens the output table to the union of columns across archives. Objects are
    // reprojected to EPSG:4326 and written to the table named by the slug.
    const std::vector<std::string> args{"-f",       "GPKG",   "-append", "-addfields", "-t_srs", "EPSG:4326", "-nln",
                                        layer.table, "-dialect", "SQLITE", "-sql", select};
    // Collects GDAL's own messages during the translate; prefer_gdal_message favours them over the
    // generic error.
    ErrorCapture capture;
    auto done = vector_translate(out, dataset, args);
    if (!done) {
      warnings_.push_back(
          fmt::format("{}: layer {} not merged ({})", title, layer.table, prefer_gdal_message(capture, done.error())));
      return LayerMoves{};
    }
    // Counts the catalogue's feature count for the layer, not the rows actually written.
    features_ += layer.feature_count;
    merged_tables_.insert(layer.table);
    // The objects are merged, but without the survey GeoPackage their fids cannot be paired, so
    // the reason travels to append_children.
    if (!backup.survey_gpkg) return LayerMoves{{}, std::string("the survey GeoPackage is not open")};
    auto moved = moved_fids(*backup.survey_gpkg, layer, stage_.gpkg, before);
    if (!moved) return LayerMoves{{}, moved.error().detail()};
    return LayerMoves{std::move(*moved), std::nullopt};
  }

  // The layer's media child tables follow its objects: each row is pointed
  // at the fid its object received here, never left on a number that another
  // archive's object now holds.
  Status append_children(const Backup& backup, GDALDatasetH dataset, const LayerInfo& layer, const std::string& title,
                         const LayerMoves& moves) {
    const std::string out = stage_.gpkg.string();
    for (const MediaField& field : layer.media_fields) {
      // Child tables are named slug__fieldid; a field with no such table in the archive is
      // skipped.
      const std::string child = fmt::format("{}__{}", layer.table, field.id);
      if (!find_layer(backup.layers, child)) continue;
      auto not_merged = [&](const std::string& why) {
        warnings_.push_back(fmt::format("{}: media of {} not merged ({})", title, layer.table, why));
      };
      if (moves.unmatched) {
        not_merged(*moves.unmatched);
        continue;
      }
      OST_TRY(std::int64_t before, last_row_id(stage_.gpkg, child));
      const std::vector<std::string> args{"-f",       "GPKG",   "-append", "-addfields",
                                          "-nln",     child,    "-dialect", "SQLITE",
                                          "-sql",     "SELECT * FROM " + sqlite::quote_identifier(child)};
      ErrorCapture capture;
      auto done = vector_translate(out, dataset, args);
      if (!done) {
        not_merged(prefer_gdal_message(capture, done.error()));
        continue;
      }
      // When re-pointing fails, the rows just appended are taken out again; if that removal fails
      // too, the merge stops.
      if (auto repointed = repoint_child_rows(stage_.gpkg, child, before, moves.moved); !repointed) {
        // Rows left on their archive's numbers would hang on other objects.
        OST_CHECK(remove_rows_after(stage_.gpkg, child, before));
        not_merged(repointed.error().detail());
      }
    }
    return {};
  }

  // Runs at most once per merge. The approval hook can refuse and so end the merge.
  // create_directory makes a single level, inside the staging folder. The marker file lets a later
  // merge recognise the folder as its own.
  Status media_folder_ready() {
    if (stage_.media_made) return {};
    if (hooks_.approve_media_folder) OST_CHECK(hooks_.approve_media_folder(media_target_));
    std::error_code ec;
    fs::create_directory(stage_.media, ec);
    if (ec) return fail(CoreError::io(fmt::format("media folder {}: {}", stage_.media.string(), ec.message())));
    OST_CHECK(write_atomic(stage_.media / kMergeMediaMarker, std::string_view("made by an Ostramere merge\n")));
    stage_.media_made = true;
    return {};
  }

  // The staged media folder is made only when some archive has a photos or videos folder. Each
  // file copy that fails becomes a warning rather than an error.
  Status copy_media(const Backup& backup, const std::string& source_name) {
    const fs::path unpacked = backup.work_dir->path();
    for (const char* kind : {"photos", "videos"}) {
      std::error_code ec;
      const fs::path from = unpacked / kind;
      // Only a real folder of the archive; a link is never followed out of it.
      if (fs::symlink_status(from, ec).type() != fs::file_type::directory) continue;
      OST_CHECK(media_folder_ready());
      const fs::path to = stage_.media / source_name / kind;
      fs::create_directories(to, ec);
      if (ec) {
        warnings_.push_back(fmt::format("media folder {}: {}", (media_target_ / source_name / kind).string(),
                                        ec.message()));
        continue;
      }
      fs::directory_iterator it(from, ec);
      if (ec) {
        warnings_.push_back(fmt::format("media of {}: {}", fmt::format("{}/{}", source_name, kind), ec.message()));
        continue;
      }
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        const std::string shown = fmt::format("{}/{}/{}", source_name, kind, utf8_lossy(name));
        // Besides the link check below, the entry must resolve to a path inside the unpacked
        // archive before it is copied.
        auto inside = resolve_existing_within(unpacked, fmt::format("{}/{}", kind, name));
        if (!inside || fs::symlink_status(it->path(), ec).type() != fs::file_type::regular) {
          warnings_.push_back(fmt::format("{}: not a regular file", shown));
          continue;
        }
        if (auto copied = copy_file_atomic(*inside, to / name); !copied) {
          warnings_.push_back(fmt::format("{}: {}", shown, copied.error().detail()));
          continue;
        }
        ++media_copied_;
      }
    }
    return {};
  }

  // The registry rows are read while the archive is open for appending, so
  // each archive is unpacked twice rather than three times.
  Status read_registry(const Backup& backup) {
    // An archive without its survey GeoPackage adds no registry rows.
    if (!backup.survey_gpkg) return {};
    std::vector<SurveyLayerDef> rows;
    {
      OST_TRY(auto conn, backup.survey_gpkg->read());
      rows = list_survey_layers(*conn);
    }
    for (auto& row : rows) {
      // The first archive to name a slug supplies its row; later archives with that slug are
      // skipped.
      if (!registry_seen_.insert(row.table_slug).second) continue;
      registry_.push_back({row.table_slug, row.name, row.geometry_type, compact_sorted_json(row.definition)});
    }
    return {};
  }

  // Each row is inserted with its own statement, so one bad row only adds a warning. The
  // gpkg_contents result is ignored.
  Status write_registry() {
    OST_TRY(sqlite::Connection db, sqlite::open_owned(stage_.gpkg));
    OST_CHECK(db.exec(std::string(kRegistryTable)));
    for (const auto& row : registry_) {
      auto inserted = [&]() -> Status {
        OST_TRY(sqlite::Statement stmt, db.prepare(kRegistryInsert));
        OST_CHECK(stmt.bind_text(1, row.slug));
        OST_CHECK(stmt.bind_text(2, row.name));
        OST_CHECK(stmt.bind_text(3, row.geometry_type));
        OST_CHECK(stmt.bind_text(4, row.definition));
        OST_CHECK(stmt.step());
        return {};
      }();
      if (!inserted) warnings_.push_back(fmt::format("registry row {}: {}", row.slug, inserted.error().detail()));
    }
    (void)db.exec(std::string(kRegistryContents));
    return {};
  }

  const MergeRequest& request_;
  const std::vector<MergeSource>& sources_;
  const std::optional<fs::path>& work_folder_;
  const MergeHooks& hooks_;
  MergeStage& stage_;
  fs::path media_target_;
  std::set<std::string> merged_tables_;
  std::uint64_t features_ = 0;
  std::uint64_t media_copied_ = 0;
  std::vector<std::string> warnings_;
  std::set<std::string> registry_seen_;
  std::vector<RegistryRow> registry_;
};

}  // namespace

// Uses the archive's file stem, e.g. "/x/Field day.zip" gives "Field day". When that cannot be one
// folder it uses the title, and failing that kMergeFallbackSource.
std::string merge_source_name(std::string_view path, const std::string& title) {
  fs::path p{std::string(path)};
  if (p.has_filename()) {
    std::string stem = utf8_lossy(p.stem().string());
    if (names_one_folder(stem)) return stem;
  }
  return names_one_folder(title) ? title : std::string(kMergeFallbackSource);
}

// Suffixes count up from 2 until a name is free. For example, ["a","a","a_2"] gives "a", "a_2",
// then "a_2_2", because "a_2" is already taken when the third name arrives.
std::vector<std::string> unique_source_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const auto& name : names) {
    std::string candidate = name;
    for (int k = 2; taken.contains(candidate); ++k) candidate = fmt::format("{}_{}", name, k);
    taken.insert(candidate);
    out.push_back(std::move(candidate));
  }
  return out;
}

// The provenance values are quoted as SQL literals and the table as an identifier. qv_captured
// copies "created_at" when the layer has it, else NULL.
std::string provenance_select(std::string_view table, const std::optional<std::string>& order,
                              std::string_view source, std::string_view surveyor, std::string_view device,
                              std::string_view session, bool has_created_at) {
  return fmt::format("SELECT *, {} AS qv_source, {} AS qv_surveyor, {} AS qv_device, {} AS qv_session, {} AS "
                     "qv_captured FROM {}{}",
                     sqlite::quote_literal(source), sqlite::quote_literal(surveyor), sqlite::quote_literal(device),
                     sqlite::quote_literal(session), has_created_at ? "\"created_at\"" : "NULL",
                     sqlite::quote_identifier(table), order ? " ORDER BY " + *order : std::string());
}

// Invalid UTF-8 is replaced while dumping, so the reparse cannot fail on it.
std::string compact_sorted_json(const json::Json& value) {
  // nlohmann's plain json keeps object members in a std::map: byte-wise order.
  return nlohmann::json::parse(value.dump(-1, ' ', false, json::Json::error_handler_t::replace)).dump();
}

std::uint8_t merge_archive_percent(std::size_t i, std::size_t n) {
  if (n == 0) return 0;
  // For example, i=1, n=4 gives 0.25 × 90 = 22.5, truncated to 22; since i < n, the value stays
  // below 90.
  return static_cast<std::uint8_t>(static_cast<double>(i) / static_cast<double>(n) * 90.0);
}

Result<MergeResult> merge_survey_archives(const GdalSetup& setup, const MergeRequest& request,
                                          const std::vector<MergeSource>& sources, const fs::path& out,
                                          const std::optional<fs::path>& work_folder, StagedOutputs& outputs,
                                          const MergeHooks& hooks) {
  if (sources.empty()) return fail("Choose at least one survey archive to merge");
  OST_CHECK(require_gdal(setup));
  OST_CHECK(output_folder_of(out));
  std::error_code ec;
  // An existing folder at the output path cannot be replaced by a file.
  if (fs::is_directory(out, ec)) return fail(fmt::format("{} is a folder", out.string()));
  for (const auto& source : sources) {
    if (same_file(source.resolved, out)) {
      return fail(fmt::format("{} is one of the archives to merge; choose another output file.", request.out_path));
    }
  }
  const fs::path media_target = merge_media_folder(out);
  // A folder at the media path without the merge marker is never replaced.
  if (path_present(media_target) && !is_merge_media_folder(media_target)) {
    return fail(fmt::format("{} already exists and was not made by a merge; move it away or choose another output "
                            "name.",
                            media_target.string()));
  }

  // The preview opens every archive once more before staging, so a conflict is caught before
  // anything is written.
  OST_TRY(MergePreview preview, preview_merge(sources, work_folder));
  if (!preview.conflicts.empty()) return fail(conflict_text(preview.conflicts));

  OST_TRY(fs::path staged, outputs.stage_file(out));
  // The media folder is staged beside the staged GeoPackage and made only on first use.
  MergeStage stage{staged, staged.parent_path() / "media"};
  MergeRun run(request, sources, work_folder, hooks, stage);
  OST_CHECK(run.run(media_target));
  // The old media folder, ours by its marker, makes way for the new one (or
  // for none) only when the output itself is put in place.
  if (is_merge_media_folder(media_target)) outputs.retire(media_target);
  if (stage.media_made) outputs.place(stage.media, media_target);
  if (hooks.progress) hooks.progress("done", 100);
  return run.result();
}

}  // namespace ostramere
