/*
 * Opens a survey archive (a ZIP or a bare GeoPackage) into a work folder and builds the Backup
 * that the viewer reads. open_backup_archive runs the steps in a fixed order: unpack, read
 * metadata.json, choose the survey GeoPackage, remove its journals, verify its checksum, open
 * every GeoPackage, read the tilesets, then match files to their manifest items. Each step adds
 * its problems to the shared warnings list instead of failing. backup_summary later copies that
 * state into a BackupInfo, re-checking which tables are search-indexed.
 */
#include "core/archive/backup.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/survey/media_count.h"
#include "core/survey/merged_media.h"
#include "core/survey/survey_registry.h"
#include "core/base/text.h"
#include "core/base/uuid.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The choice rests only on the kind path_kind gives the file name, not on the file's contents.
bool is_gpkg_name(const fs::path& p) { return path_kind(p.filename().string()) == "gpkg"; }

// A missing key or a value that is not an array gives an empty list. The items are copied, so they
// stay valid apart from the metadata.
std::vector<Json> manifest_array(const Json* metadata, std::string_view key) {
  const Json* v = meta_at(metadata, {key});
  if (!v || !v->is_array()) return {};
  return std::vector<Json>(v->begin(), v->end());
}

// Used only inside warning text, where an absent or non-text field shows as "?".
std::string text_or_question(const Json& item, std::string_view key) {
  return meta_text(&item, {key}).value_or("?");
}

// The GeoPackages of an opening: the survey GeoPackage (its catalogue starts
// `layers`), its coordinate-system summary and media counts, then every
// reference GeoPackage under "layers/" (one that does not open is a warning).
Status open_archive_gpkgs(Backup& b, const Json* meta, bool search_index) {
  // A survey GeoPackage that does not open fails the whole opening. A reference GeoPackage that
  // does not open only adds a warning further down.
  OST_TRY(b.survey_gpkg, open_survey_gpkg(b.gpkg_path, "survey", search_index));
  b.layers = b.survey_gpkg->layers();
  // Runs while b.layers still holds only the survey GeoPackage's layers, before any reference
  // layers are appended.
  b.crs = summarize_survey_crs(b.layers, meta, b.warnings);
  if (auto counts = count_media(*b.survey_gpkg)) {
    // When counting fails, both counts keep their default of zero.
    b.photo_count = counts->photos;
    b.video_count = counts->videos;
  } else {
    // Shown as none, but never silently: the log says why.
    log::get("ostramere_core::gpkg")
        ->warn("media of {} not counted: {}", b.gpkg_path.string(), counts.error().text());
  }
  for (const auto& f : b.files) {
    if (f.kind != "gpkg" || !f.path.starts_with("layers/")) continue;
    // The relative archive path is passed as this GeoPackage's source name, just as "survey" is
    // for the survey one. find_backup_gpkg later matches layers against that name.
    auto ref = open_survey_gpkg(b.work_dir->path() / f.path, f.path, search_index);
    if (!ref) {
      b.warnings.push_back(fmt::format("Could not open reference layer {}: {}", f.path, ref.error().text()));
      continue;
    }
    b.layers.insert(b.layers.end(), (*ref)->layers().begin(), (*ref)->layers().end());
    b.reference_gpkgs.push_back(std::move(*ref));
  }
  return {};
}

// Each layer with a geometry column that cannot be drawn, once per reason.
void warn_undrawable_layers(Backup& b) {
  for (const auto& layer : b.layers) {
    if (!layer.geometry_column || layer.mappable || !layer.unmappable_reason) continue;
    // The text is compared with every warning already gathered, not just with those from this
    // loop. Two layers with the same reason therefore add it only once.
    if (std::find(b.warnings.begin(), b.warnings.end(), *layer.unmappable_reason) != b.warnings.end()) continue;
    b.warnings.push_back(*layer.unmappable_reason);
  }
}

// Tables indexed after the opening show up as indexed; the archive's own
// copies stay as they were.
std::vector<LayerInfo> refreshed_layers(const Backup& b) {
  std::vector<LayerInfo> layers = b.layers;
  for (auto& layer : layers) {
    // Works on a copy, so the Backup itself never changes. A layer whose source matches no
    // GeoPackage is reported as not indexed.
    auto gpkg = find_backup_gpkg(b, layer.source);
    layer.search_indexed = gpkg && lookup_locked(*gpkg, layer.table);
  }
  return layers;
}

// Files under "layers/" that are neither GeoPackages, tilesets nor side files
// of a shapefile: listed, but not drawn.
void warn_undrawn_datasets(Backup& b) {
  // The kind "shp" is not in this list. For files of kinds shp and dbf, such as layers/roads.shp
  // and layers/roads.dbf, only the .shp is reported: "1 dataset file(s) ... : layers/roads.shp".
  static constexpr std::array<std::string_view, 7> kDrawnOrSide = {"shx", "dbf", "prj", "cpg", "qix", "mbtiles", "gpkg"};
  std::vector<std::string> paths;
  for (const auto& f : b.files) {
    if (!f.path.starts_with("layers/")) continue;
    if (std::find(kDrawnOrSide.begin(), kDrawnOrSide.end(), f.kind) != kDrawnOrSide.end()) continue;
    paths.push_back(f.path);
  }
  if (paths.empty()) return;
  b.warnings.push_back(fmt::format(
      "{} dataset file(s) under layers/ are not GeoPackage stores or tilesets and are listed but not drawn: {}",
      paths.size(), fmt::join(paths, ", ")));
}

void read_tilesets(Backup& b, const std::vector<Json>& reference_items, const std::vector<Json>& basemap_items) {
  for (const auto& f : b.files) {
    if (f.kind != "mbtiles") continue;
    auto summary = open_mbtiles(b.work_dir->path() / f.path);
    if (!summary) {
      b.warnings.push_back(fmt::format("Could not read tileset {}: {}", f.path, summary.error().text()));
      continue;
    }
    TilesetInfo t;
    t.file = f.path;
    // The index is taken before the push and only for readable files, so the indexes run 0, 1, 2
    // with no gaps even when a file between them fails.
    t.index = static_cast<std::uint32_t>(b.tilesets.size());
    t.is_vector = summary->is_vector;
    if (f.path.starts_with("basemaps/")) t.role = "basemap";
    else if (f.path.starts_with("layers/")) t.role = "reference";
    else t.role = t.is_vector ? "reference" : "basemap";
    // The reference items are searched before the basemap items, and the first match wins.
    for (const auto* items : {&reference_items, &basemap_items}) {
      auto it = std::find_if(items->begin(), items->end(),
                             [&](const Json& item) { return manifest_item_matches(item, f.path); });
      if (it != items->end()) {
        t.manifest = *it;
        break;
      }
    }
    t.info = std::move(*summary);
    b.tilesets.push_back(std::move(t));
  }
}

}  // namespace

std::size_t VectorTileKeyHash::operator()(const VectorTileKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.source);
  // Folds each further field into the running value in a fixed order. Keys that differ only by
  // swapping x and y therefore feed different sequences.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(k.table));
  mix(k.z);
  mix(k.x);
  mix(k.y);
  return h;
}

// A GeoPackage name is returned as soon as it is reached in the sorted order, so a folder's own
// files win over any of its subfolders. For a folder holding a/ and b.gpkg, a/ is stacked and
// b.gpkg is returned.
std::optional<fs::path> find_first_gpkg(const fs::path& folder) {
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    fs::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    // A listing that fails part way through discards that folder's whole listing.
    if (ec) continue;  // a folder that cannot be listed is skipped
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
      std::error_code dir_ec;
      // An entry whose type cannot be read counts as not a folder, and its name is then checked as
      // a GeoPackage name.
      if (fs::is_directory(e, dir_ec)) {
        stack.push_back(e);
      } else if (is_gpkg_name(e)) {
        return e;
      }
    }
  }
  return std::nullopt;
}

namespace {

// The checksum covers the survey GeoPackage as the phone exported it. A WAL
// or rollback journal beside it would make SQLite show rows the checksum
// never saw (or undo ones it did), so it is removed from the work folder
// before the first opening and the user is told.
void set_aside_sidecars(Backup& b) {
  for (const char* suffix : {"-wal", "-journal", "-shm"}) {
    fs::path sidecar = b.gpkg_path;
    sidecar += suffix;
    std::error_code ec;
    // symlink_status is used, so a dangling link still counts as present and is removed.
    if (!fs::exists(fs::symlink_status(sidecar, ec))) continue;
    fs::remove(sidecar, ec);
    const std::string name = sidecar.filename().string();
    // Also dropped from the file list, so the summary and later lookups no longer show it.
    std::erase_if(b.files, [&](const FileEntry& f) { return b.work_dir->path() / f.path == sidecar; });
    // The shared-memory file holds no rows, so removing it is not reported.
    if (std::string_view(suffix) == "-shm") continue;
    b.warnings.push_back(fmt::format(
        "{} in the archive was not applied: the survey is shown as its GeoPackage holds it, which is what the "
        "checksum covers.",
        name));
  }
}

}  // namespace

Result<std::unique_ptr<Backup>> open_backup_archive(const std::string& archive_path,
                                                    const std::optional<fs::path>& base,
                                                    const BackupLimits& limits) {
  struct stat st {};
  // Fails before any work folder exists, so nothing needs cleaning up.
  if (::stat(archive_path.c_str(), &st) != 0) return fail(CoreError::io_errno());
  auto b = std::make_unique<Backup>();
  b->zip_path = archive_path;
  b->zip_size = static_cast<std::uint64_t>(st.st_size);
  // From here on, dropping `b` removes the work folder with everything in it.
  OST_TRY(b->work_dir, WorkDir::create(base, "ostramere-backup-"));
  const fs::path& work = b->work_dir->path();

  const fs::path archive(archive_path);
  const bool bare_gpkg = is_gpkg_name(archive);
  if (bare_gpkg) {
    std::string name = archive.filename().string();
    // The copied file keeps the archive's name, falling back to a fixed one when the name is
    // empty. The only file entry then has the size of the original.
    if (name.empty()) name = "export.gpkg";
    std::error_code ec;
    fs::copy_file(archive, work / name, ec);
    if (ec) return fail(CoreError::io(ec));
    b->files.push_back(FileEntry{name, "gpkg", b->zip_size});
  } else {
    OST_TRY(b->files, unpack_zip(archive, work, limits.unpack));
  }

  OST_TRY(b->metadata, read_metadata_json(work, limits.metadata_bytes));
  if (!b->metadata) {
    // A bare GeoPackage has nothing copied beside it, so its missing metadata.json is expected and
    // not warned about.
    if (!bare_gpkg) b->warnings.push_back("No metadata.json found; treating this as a legacy export.");
  } else {
    // A metadata.json whose data format check fails ends the opening, and with it the work folder.
    OST_CHECK(check_data_format(*b->metadata));
  }
  const Json* meta = b->metadata ? &*b->metadata : nullptr;

  std::optional<fs::path> chosen;
  // The file named in the manifest is tried first. A name that does not resolve to an existing
  // file inside the work folder falls back to the sorted search.
  if (auto file = meta_text(meta, {"file_manifest", "gpkg_file"})) chosen = resolve_existing_within(work, *file);
  if (!chosen) chosen = find_first_gpkg(work);
  if (!chosen) return fail("The backup contains no GeoPackage (.gpkg)");
  b->gpkg_path = *chosen;
  // Must run before the checksum and the first opening, or SQLite could apply a journal the
  // checksum never covered.
  set_aside_sidecars(*b);

  OST_TRY(b->gpkg_hash_verified, verify_gpkg_hash(manifest_gpkg_hash(meta), b->gpkg_path));
  // Only an explicit mismatch warns. A value of none adds no warning.
  if (b->gpkg_hash_verified == false) {
    b->warnings.push_back("The GeoPackage checksum does not match metadata.json; the file may have been altered.");
  }

  OST_CHECK(open_archive_gpkgs(*b, meta, limits.search_index));
  if (carries_merge_provenance(b->survey_gpkg->layers())) b->merge_surveyors = merged_surveyors(*b->survey_gpkg);
  warn_undrawn_datasets(*b);
  warn_undrawable_layers(*b);

  const Json* listed = meta_at(meta, {"reference_layers"});
  std::vector<Json> reference_items =
      manifest_array(meta, listed && listed->is_array() ? "reference_layers" : "layers");
  std::vector<Json> basemap_items = manifest_array(meta, "basemaps");

  read_tilesets(*b, reference_items, basemap_items);
  for (const auto& item : basemap_items) {
    bool drawn = std::any_of(b->tilesets.begin(), b->tilesets.end(),
                             [&](const TilesetInfo& t) { return manifest_item_matches(item, t.file); });
    // A basemap listed in metadata.json but with no readable matching tileset is reported by its
    // name and path.
    if (!drawn) {
      b->warnings.push_back(fmt::format(
          "Basemap {} ({}) has no tiles in this export and is not drawn; export again from Ketlo 0.7.19 or newer.",
          text_or_question(item, "name"), text_or_question(item, "file_path")));
    }
  }
  // Every readable tileset is listed here, whatever its role.
  for (const auto& t : b->tilesets) b->basemaps.push_back(BasemapInfo{t.file, t.info});
  // Every file under layers/ is listed, side files included. It gets its manifest item only when
  // the item's file_path equals the archive path exactly.
  for (const auto& f : b->files) {
    if (!f.path.starts_with("layers/")) continue;
    ReferenceLayerInfo r{f.path, f.size, std::nullopt};
    auto it = std::find_if(reference_items.begin(), reference_items.end(), [&](const Json& item) {
      auto fp = meta_text(&item, {"file_path"});
      return fp && *fp == f.path;
    });
    if (it != reference_items.end()) r.metadata = *it;
    b->reference_layers.push_back(std::move(r));
  }
  b->remote_media = read_remote_media(meta);
  // A fresh id on each opening, so opening the same archive twice gives two ids.
  b->id = new_uuid_v4();
  return b;
}

std::optional<CrsSummary> summarize_survey_crs(const std::vector<LayerInfo>& layers, const Json* metadata,
                                               std::vector<std::string>& warnings) {
  std::vector<const LayerInfo*> survey;
  for (const auto& l : layers) {
    if (l.source == "survey" && l.geometry_column) survey.push_back(&l);
  }
  if (survey.empty()) return std::nullopt;
  // A layer with no CRS code counts as EPSG:4326.
  auto code_of = [](const LayerInfo* l) { return l->crs_code.value_or("EPSG:4326"); };
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const auto* l : survey) {
    auto code = code_of(l);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == code; });
    if (it == counts.end()) counts.emplace_back(code, 1);
    else ++it->second;
  }
  // Counts are in order of first appearance, and the stable sort keeps ties in that order. For
  // tables A in EPSG:3857 and B and C in EPSG:4326, the result is [(4326,2),(3857,1)], code
  // EPSG:4326, reference B, and a mixed-systems warning listing both codes.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const std::string& code = counts.front().first;
  auto ref_it = std::find_if(survey.begin(), survey.end(), [&](const LayerInfo* l) { return code_of(l) == code; });
  const LayerInfo* ref = ref_it != survey.end() ? *ref_it : survey.front();
  if (counts.size() > 1) {
    std::vector<std::string> parts;
    for (const auto& [c, n] : counts) parts.push_back(fmt::format("{}: {} table(s)", c, n));
    warnings.push_back(fmt::format("The survey GeoPackage mixes coordinate systems ({}); the map uses each table's own.",
                                   fmt::join(parts, ", ")));
  }
  // A text that is empty or only white space counts as absent.
  auto meta_part = [&](std::string_view key) -> std::optional<std::string> {
    auto text = meta_text(metadata, {"crs", key});
    if (!text) return std::nullopt;
    std::string trimmed(trim_white(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  auto meta_code = meta_part("code");
  auto meta_name = meta_part("name");
  CrsSummary summary;
  summary.code = code;
  std::optional<std::string> name = ref->crs_name;
  if (meta_code) {
    // The codes are compared ignoring ASCII case. Only when they agree can the metadata's name
    // replace the GeoPackage's.
    if (ascii_iequals(*meta_code, code)) {
      summary.source = "metadata";
      if (meta_name) name = meta_name;
    } else {
      warnings.push_back(fmt::format(
          "metadata.json says the export is in {} ({}) but the GeoPackage is in {} ({}); the GeoPackage is used.",
          meta_name.value_or("?"), *meta_code, ref->crs_name.value_or("?"), code));
      summary.source = "geopackage";
    }
  } else {
    // With no code in the metadata, the source is "default" for a WGS 84 table and "geopackage"
    // otherwise.
    summary.source = ref->wgs84 ? "default" : "geopackage";
  }
  summary.name = name.value_or("Unknown");
  summary.geographic = ref->crs_geographic;
  summary.units = ref->crs_units;
  return summary;
}

std::shared_ptr<Gpkg> find_backup_gpkg(const Backup& backup, const std::string& name) {
  // "survey" always means the survey GeoPackage, even if a reference GeoPackage carries the same
  // source name.
  if (name == "survey") return backup.survey_gpkg;
  for (const auto& g : backup.reference_gpkgs) {
    if (g->source() == name) return g;
  }
  return nullptr;
}

std::optional<fs::path> find_media_file(const Backup& backup, const MediaItem& item) {
  if (!item.path) return std::nullopt;
  // The archive's own copy is tried first. The merge media folder is used only for a merged
  // survey's item that names its source archive.
  if (backup.work_dir) {
    if (auto file = resolve_existing_within(backup.work_dir->path(), *item.path)) return file;
  }
  if (!backup.merge_media || !item.qv_source) return std::nullopt;
  return resolve_existing_within(*backup.merge_media, *item.qv_source + "/" + *item.path);
}

MediaFileName media_file_name(const Backup& backup, const MediaItem& item) {
  const std::string& path = item.path.value_or(std::string());
  // Only merge provenance in the survey layers chooses between the two forms. An item without a
  // path shows an empty path.
  if (!backup.survey_gpkg || !carries_merge_provenance(backup.survey_gpkg->layers())) return {path, "the ZIP"};
  return {item.qv_source ? *item.qv_source + "/" + path : path, "the media folder"};
}

std::string session_title_of(const Backup& b) {
  if (auto title = meta_text(b.metadata ? &*b.metadata : nullptr, {"session", "title"})) return *title;
  std::string stem = b.gpkg_path.stem().string();
  return stem.empty() ? std::string("Untitled survey") : stem;
}

BackupInfo backup_summary(const Backup& b) {
  const Json* meta = b.metadata ? &*b.metadata : nullptr;
  BackupInfo info;
  info.id = b.id;
  info.zip_path = b.zip_path;
  info.zip_size = b.zip_size;
  info.legacy = !b.metadata;
  info.data_format_version = meta_text(meta, {"data_format_version"}).value_or("0.0");
  info.app_version = meta_text(meta, {"app_version"}).value_or("Unknown");
  info.export_timestamp = meta_text(meta, {"export_timestamp"});
  // The surveyor comes from metadata.json first, then from a merged survey's surveyors, then
  // "Unknown".
  info.surveyor_name = meta_text(meta, {"surveyor", "name"}).value_or(b.merge_surveyors.value_or("Unknown"));
  info.device = device_label(meta);
  info.session_title = session_title_of(b);
  info.session_description = meta_text(meta, {"session", "description"});
  info.start_time = meta_text(meta, {"session", "start_time"});
  info.end_time = meta_text(meta, {"session", "end_time"});
  const Json* content = meta_at(meta, {"content_summary"});
  info.content_summary = content ? *content : Json(nullptr);
  {
    // Dereferences work_dir, so it needs a Backup built by open_backup_archive, which always sets
    // it.
    const fs::path& work = b.work_dir->path();
    auto w = work.begin();
    auto g = b.gpkg_path.begin();
    bool inside = true;
    // Compares whole path components, so "/tmp/w" is not treated as a prefix of "/tmp/w2/s.gpkg".
    // With work /tmp/w and the GeoPackage at /tmp/w/data/s.gpkg, gpkg_file is "data/s.gpkg". A
    // path outside the work folder gives an empty string.
    for (; w != work.end(); ++w, ++g) {
      if (g == b.gpkg_path.end() || *w != *g) {
        inside = false;
        break;
      }
    }
    info.gpkg_file = inside ? b.gpkg_path.lexically_relative(work).string() : std::string();
  }
  info.gpkg_hash_verified = b.gpkg_hash_verified;
  info.crs = b.crs;
  info.layers = refreshed_layers(b);
  info.photo_count = b.photo_count;
  info.video_count = b.video_count;
  info.reference_layers = b.reference_layers;
  info.basemaps = b.basemaps;
  info.tilesets = b.tilesets;
  info.files = b.files;
  info.warnings = b.warnings;
  info.metadata = b.metadata;
  info.remote_media = b.remote_media;
  // The slice is set only when it is not blank, and it is kept untrimmed.
  if (auto slice = meta_text(meta, {"server", "slice"}); slice && !trim_white(*slice).empty()) info.slice = slice;
  return info;
}

}  // namespace ostramere
