// Survey archives for the check and duplicate tests: a GeoPackage written by
// the test, packed with the shared archive builder and opened as the viewer
// opens it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/archive/backup.h"
#include "core/check/survey_check.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere::testing {

// Writes the GeoPackage with `fill`, packs it with metadata.json (`meta`,
// none for no metadata.json) and any further entries, and opens the archive.
inline std::unique_ptr<Backup> open_fixture_archive(const TempDir& tmp, const std::function<void(GpkgBuilder&)>& fill,
                                                    const std::optional<Json>& meta,
                                                    std::vector<std::pair<std::string, std::string>> files = {}) {
  const auto gpkg = tmp / "fixture.gpkg";
  std::filesystem::remove(gpkg);
  {
    GpkgBuilder b(gpkg);
    fill(b);
  }
  ArchiveSpec spec;
  spec.survey.reset();
  spec.metadata.reset();
  if (meta) spec.metadata_text = json::write(*meta);
  spec.files = std::move(files);
  spec.files.emplace_back("survey.gpkg", read_file(gpkg));
  const auto archive = tmp / "fixture.ketlo";
  write_archive(archive, spec);
  auto opened = open_backup_archive(archive.string(), tmp / "open");
  if (!opened) throw std::runtime_error(opened.error().text());
  return std::move(*opened);
}

inline Result<CheckReport> check_archive(const Backup& backup) { return run_survey_check(backup); }

}  // namespace ostramere::testing
