/*
 * Works out a merge preview by opening each archive in turn, walking its survey data layers and
 * folding them into one entry per slug. Entries sit in a std::map and conflicting slugs in a
 * std::set, so both come out byte-wise ascending. The metadata readers with their defaults live
 * here too, shared with the merge.
 */
#include "core/convert/merge_preview.h"

#include <algorithm>
#include <set>

#include "core/base/text.h"
#include "core/gpkg/layer_info.h"

namespace ostramere {

namespace {

// A backup without metadata passes a null pointer to meta_text; whenever no text comes back, the
// fallback is returned as given.
std::string metadata_text_or(const Backup& backup, std::string_view object, std::string_view member,
                             std::string fallback) {
  const Json* meta = backup.metadata ? &*backup.metadata : nullptr;
  if (auto text = meta_text(meta, {object, member})) return *text;
  return fallback;
}

}  // namespace

std::vector<LayerInfo> survey_data_layers(const std::vector<LayerInfo>& layers) {
  std::vector<LayerInfo> out;
  // next_survey_data_layer advances the cursor itself, and the loop stops when it answers null.
  std::size_t cursor = 0;
  while (const LayerInfo* l = next_survey_data_layer(layers, cursor)) out.push_back(*l);
  return out;
}

std::string session_title(const Backup& backup) { return metadata_text_or(backup, "session", "title", "Survey"); }

std::string archive_surveyor_name(const Backup& backup) {
  return metadata_text_or(backup, "surveyor", "name", "Unknown");
}

std::string archive_device_id(const Backup& backup) { return metadata_text_or(backup, "surveyor", "device_id", ""); }

BackupLimits merge_archive_limits() {
  BackupLimits limits;
  // Only the search index is turned off; every other limit keeps its default.
  limits.search_index = false;
  return limits;
}

std::vector<MergeSource> sources_as_given(const std::vector<std::string>& paths) {
  std::vector<MergeSource> out;
  for (const auto& p : paths) out.push_back({p, std::filesystem::path(p)});
  return out;
}

Result<MergePreview> preview_merge(const std::vector<MergeSource>& sources,
                                   const std::optional<std::filesystem::path>& work_folder) {
  MergePreview preview;
  std::map<std::string, MergeTable> tables;
  std::set<std::string> conflicts;
  for (const auto& source : sources) {
    // Counts and the summary are keyed by the requested path, so the same path given twice keeps
    // only the later archive's count.
    const std::string& path = source.requested;
    OST_TRY(std::unique_ptr<Backup> backup,
            open_backup_archive(source.resolved.string(), work_folder, merge_archive_limits()));
    MergeSourceSummary summary;
    summary.path = path;
    for (const LayerInfo& layer : survey_data_layers(backup->layers)) {
      summary.layers[layer.table] = layer.feature_count;
      // Geometry type names compare in upper case.
      std::string type = layer.geometry_type ? upper_full(*layer.geometry_type) : std::string();
      // The first archive with a slug fixes its table, name and type; later ones only add counts
      // and columns. For example, "Point" then "POINT" agree once upper-cased, but a later
      // "LINESTRING" conflicts. When the first type was empty it stays empty, so no later type can
      // conflict.
      auto [at, inserted] = tables.try_emplace(layer.table);
      MergeTable& entry = at->second;
      if (inserted) {
        entry.table = layer.table;
        entry.name = layer.identifier;
        entry.geometry_type = type;
      } else if (!entry.geometry_type.empty() && !type.empty() && entry.geometry_type != type) {
        conflicts.insert(layer.table);
      }
      entry.counts[path] = layer.feature_count;
      // A linear search keeps each column in the order it was first seen.
      for (const auto& column : layer.columns) {
        if (std::find(entry.columns.begin(), entry.columns.end(), column) == entry.columns.end()) {
          entry.columns.push_back(column);
        }
      }
    }
    summary.title = session_title(*backup);
    summary.surveyor = archive_surveyor_name(*backup);
    summary.photos = backup->photo_count;
    summary.videos = backup->video_count;
    if (backup->crs) summary.crs = backup->crs->name;
    summary.warnings = backup->warnings;
    preview.sources.push_back(std::move(summary));
    // The archive closes here, removing its unpacked folder before the next opens.
  }
  // Map order puts the tables in ascending slug order.
  for (auto& [slug, table] : tables) preview.tables.push_back(std::move(table));
  preview.conflicts.assign(conflicts.begin(), conflicts.end());
  return preview;
}

}  // namespace ostramere
