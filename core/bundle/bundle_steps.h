// The working state of one bundle build and the steps that fill it; only the
// pipeline (bundle_build) and its steps include this.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bundle/build_plan.h"
#include "core/bundle/bundle_build.h"
#include "core/bundle/entry_names.h"
#include "core/bundle/manifest.h"

namespace ostramere::bundle {

struct FileEntry {
  std::string name;
  std::filesystem::path path;
};
struct MemoryEntry {
  std::string name;
  std::string bytes;
};

struct BuildState {
  Manifest manifest;
  TakenNames taken;
  std::vector<FileEntry> files;
  std::vector<MemoryEntry> memory;
  // Progress slots: one per basemap, dataset and group, plus the archive.
  std::size_t slot_count = 1;
  std::size_t next_slot = 0;
  std::size_t table_groups = 0;  // numbers the work files geo-{n}.geojson

  std::uint8_t slot_start(std::size_t k) const { return static_cast<std::uint8_t>(k * 90 / slot_count); }
  std::uint8_t slot_span(std::size_t k) const {
    return static_cast<std::uint8_t>((k + 1) * 90 / slot_count - k * 90 / slot_count);
  }
};

inline void report(const BundleBuildContext& context, const std::string& phase, std::uint8_t percent) {
  if (context.progress) context.progress(phase, percent);
}

Status add_survey_layers(const BuildPlan& plan, BuildState& state);
Status add_forms(const BuildPlan& plan, BuildState& state);
Status add_basemaps(const BuildPlan& plan, const BundleBuildContext& context, BuildState& state);
Status add_datasets(const BuildPlan& plan, const BundleBuildContext& context, BuildState& state);
Status add_groups(const BuildPlan& plan, const BundleBuildContext& context, BuildState& state);
Result<BundleBuildResult> write_archive(const BuildPlan& plan, const BundleBuildContext& context,
                                        BuildState& state);

// A table name GDAL's utilities would read as an option.
Status refuse_option_like_table(const VectorLayersSnapshot& snapshot, const std::string& table);

}  // namespace ostramere::bundle
