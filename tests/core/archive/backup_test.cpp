/*
 * Tests opening a field backup. A ZIP archive or a bare GeoPackage is unpacked into a fresh work
 * folder under a given base, its files are listed and sorted into kinds, and metadata.json is read
 * and checked. The survey GeoPackage is then chosen and its digest compared, and tilesets and
 * reference layers are matched to the manifest. Problems that do not stop the open are collected
 * as warnings. Archives come from test builders, either from an ArchiveSpec or as raw entries with
 * names and sizes an ordinary writer would not produce. Every refused open must leave the base
 * folder empty, and resetting the returned Backup deletes its work folder.
 */
#include "core/archive/backup.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/base/log.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::ArchiveSpec;
using testing::MetadataSpec;
using testing::RawEntry;
using testing::TempDir;
using Digest = MetadataSpec::Digest;

namespace {

// Opens under `tmp/base`, so a test can see that no work folder is left.
Result<std::unique_ptr<Backup>> open_in(const TempDir& tmp, const fs::path& archive, const BackupLimits& limits = {}) {
  // The base lies inside the test's own temp folder, so base_is_empty can tell whether a work
  // folder was left behind.
  return open_backup_archive(archive.string(), tmp / "base", limits);
}

// A base that was never created also counts as empty, since a refused open may not create it.
bool base_is_empty(const TempDir& tmp) { return !fs::exists(tmp / "base") || fs::is_empty(tmp / "base"); }

// Writes an empty survey GeoPackage with the builder and returns its bytes, for use in raw
// archives.
std::string survey_gpkg_bytes() {
  TempDir tmp;
  testing::write_gpkg(tmp / "s.gpkg", {});
  return testing::read_file(tmp / "s.gpkg");
}

// Turns a result into text, so a single EXPECT_EQ can compare either the error or the success
// marker.
std::string error_of(const Result<std::unique_ptr<Backup>>& r) { return r ? "(opened)" : r.error().text(); }

}  // namespace

TEST(BackupOpen, UnpacksListsAndDescribesAnArchive) {
  TempDir tmp;
  ArchiveSpec spec;
  // Three basemap items: Town has a matching tileset, Hills has none, and the third has a number
  // as its file_path, so its warning shows "?" for both name and path.
  spec.metadata->basemaps = Json::array({
      {{"name", "Town"}, {"file_path", "basemaps/town.tif"}},
      {{"name", "Hills"}, {"file_path", "basemaps/hills.tif"}},
      {{"file_path", 5}},
  });
  spec.metadata->reference_layers = Json::array({{{"file_path", "layers/roads.shp"}, {"name", "Roads"}}});
  spec.metadata->extra = {{"server", {{"site_id", "s1"}, {"media_route", "/media"}}}};
  // broken.mbtiles cannot be read. Its warning reports a missing metadata table, and the open
  // still goes on.
  spec.tilesets = {{"basemaps/town.mbtiles", {}},
                   {"top-vector.mbtiles", {true, {{"format", "pbf"}}, {}}},
                   {"broken.mbtiles", {false, {}, {}}},
                   {"top-raster.mbtiles", {}}};
  spec.files = {{"layers/roads.shp", "shp"}, {"layers/roads.dbf", "dbf"}, {"layers/roads.prj", "prj"},
                {"layers/README", "text"}};
  spec.photos = 2;
  testing::write_archive(tmp / "a.zip", spec);

  auto opened = open_in(tmp, tmp / "a.zip");
  ASSERT_TRUE(opened) << error_of(opened);
  const Backup& b = **opened;
  // 36 characters with '4' at index 14 is the layout of a version 4 UUID.
  EXPECT_EQ(b.id.size(), 36u);
  EXPECT_EQ(b.id[14], '4');
  EXPECT_EQ(b.gpkg_hash_verified, std::optional<bool>(true));
  EXPECT_TRUE(fs::is_directory(b.work_dir->path()));
  EXPECT_TRUE(b.work_dir->path().filename().string().starts_with("ostramere-backup-"));
  EXPECT_EQ(b.work_dir->path().parent_path(), tmp / "base");

  std::vector<std::string> paths;
  for (const auto& f : b.files) paths.push_back(f.path);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_EQ(paths.size(), 12u);

  // Warnings come in a fixed order: layer files that cannot be drawn, with their count and names;
  // then unreadable tilesets; then basemaps without tiles. Of the shapefile set, only the .shp is
  // named, not its .dbf and .prj.
  EXPECT_EQ(b.warnings, (std::vector<std::string>{
                            "2 dataset file(s) under layers/ are not GeoPackage stores or tilesets and are listed but "
                            "not drawn: layers/README, layers/roads.shp",
                            "Could not read tileset broken.mbtiles: Database error: no such table: metadata",
                            "Basemap Hills (basemaps/hills.tif) has no tiles in this export and is not drawn; export "
                            "again from Ketlo 0.7.19 or newer.",
                            "Basemap ? (?) has no tiles in this export and is not drawn; export again from Ketlo "
                            "0.7.19 or newer.",
                        }));
  // file, index, role, described by the manifest
  std::vector<std::tuple<std::string, std::uint32_t, std::string, bool>> tilesets;
  for (const auto& t : b.tilesets) tilesets.emplace_back(t.file, t.index, t.role, t.manifest.has_value());
  // broken.mbtiles is left out, and the rest keep path order with the index equal to the position.
  // The tileset whose metadata says format pbf gets the reference role and the others get basemap.
  // Only town.mbtiles matches a manifest item, Town's basemaps/town.tif, by stem.
  EXPECT_EQ(tilesets, (std::vector<std::tuple<std::string, std::uint32_t, std::string, bool>>{
                          {"basemaps/town.mbtiles", 0, "basemap", true},
                          {"top-raster.mbtiles", 1, "basemap", false},
                          {"top-vector.mbtiles", 2, "reference", false}}));
  EXPECT_EQ(b.basemaps.size(), 3u);
  // Four reference layers: the last is roads.shp with its manifest item attached, and the first
  // has no item.
  ASSERT_EQ(b.reference_layers.size(), 4u);
  EXPECT_EQ(b.reference_layers[3].file, "layers/roads.shp");
  EXPECT_EQ(b.reference_layers[3].metadata, std::optional<Json>(Json{{"file_path", "layers/roads.shp"}, {"name", "Roads"}}));
  EXPECT_FALSE(b.reference_layers[0].metadata.has_value());
  // The server block's media_route is enough for remote_media to be present.
  ASSERT_TRUE(b.remote_media.has_value());
  EXPECT_EQ(b.remote_media->media_route, "/media");

  fs::path work = b.work_dir->path();
  // Destroying the Backup deletes its work folder.
  opened->reset();
  EXPECT_FALSE(fs::exists(work));
}

TEST(BackupOpen, RefusesUnsafeEntryNamesAndLeavesNoWorkFolder) {
  const std::string gpkg = survey_gpkg_bytes();
  // Each name is refused with the name quoted in the message, and nothing is left in the base. The
  // names cover parent steps, a leading "./", absolute, drive-relative and UNC forms, and an
  // embedded NUL byte.
  for (const std::string& name : std::vector<std::string>{"../x", "a/../b", "./a", "/etc/x", "C:x", "\\\\srv\\x", std::string("a\0b", 3)}) {
    TempDir tmp;
    testing::write_file(tmp / "a.zip", testing::raw_zip({{"survey.gpkg", gpkg}, {name, "x"}}));
    auto r = open_in(tmp, tmp / "a.zip");
    EXPECT_EQ(error_of(r), "The archive names a path outside itself (" + name + "); it was not opened.");
    EXPECT_TRUE(base_is_empty(tmp)) << name;
  }
  TempDir tmp;
  // Empty and "." segments inside a name are accepted. The file is written at the collapsed path,
  // while the listing keeps the name as it was stored.
  testing::write_file(tmp / "a.zip", testing::raw_zip({{"survey.gpkg", gpkg}, {"a//b", "1"}, {"c/./d", "2"}}));
  auto r = open_in(tmp, tmp / "a.zip");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(testing::read_file((*r)->work_dir->path() / "a/b"), "1");
  EXPECT_EQ(testing::read_file((*r)->work_dir->path() / "c/d"), "2");
  EXPECT_EQ((*r)->files[0].path, "a//b");
  EXPECT_EQ((*r)->files[1].path, "c/./d");
}

TEST(BackupOpen, HoldsToTheEntryAndSizeLimits) {
  TempDir tmp;
  const std::string gpkg = survey_gpkg_bytes();
  std::vector<RawEntry> entries = {{"survey.gpkg", gpkg}};
  // 49,999 padding entries plus survey.gpkg make exactly 50,000, which still opens. One more entry
  // is refused.
  for (int i = 1; i < 50'000; ++i) entries.push_back({"f/" + std::to_string(i), ""});
  testing::write_file(tmp / "max.zip", testing::raw_zip(entries));
  entries.push_back({"one-more", ""});
  testing::write_file(tmp / "over.zip", testing::raw_zip(entries));

  auto max = open_in(tmp, tmp / "max.zip");
  ASSERT_TRUE(max) << error_of(max);
  EXPECT_EQ((*max)->files.size(), 50'000u);
  max->reset();
  EXPECT_EQ(error_of(open_in(tmp, tmp / "over.zip")), "The archive has too many entries to be a Ketlo backup");
  EXPECT_TRUE(base_is_empty(tmp));

  // A cut-off end record names the file's length.
  std::string cut = testing::raw_zip({{"survey.gpkg", gpkg}}, 10);
  testing::write_file(tmp / "cut.zip", cut);
  // The message gives the cut file's length in bytes, so the user can compare it with the
  // original.
  EXPECT_EQ(error_of(open_in(tmp, tmp / "cut.zip")),
            "This file is not a complete ZIP (" + std::to_string(cut.size()) +
                " bytes): its end-of-archive record is missing. It was probably copied before the export had "
                "finished, or the transfer was cut short. Copy it from the phone again and compare the size.");

  // The expansion limit counts what is written, over all entries.
  testing::write_file(tmp / "sized.zip", testing::raw_zip({{"survey.gpkg", gpkg}, {"pad", std::string(100, 'x')}}));
  BackupLimits limits;
  // The limit is inclusive: the GeoPackage size plus 100 exactly fits both entries, and one byte
  // less fails. The message rounds the limit to megabytes, so a limit of a few kilobytes reads 0.0
  // MB.
  limits.unpack.max_bytes = gpkg.size() + 100;
  EXPECT_TRUE(open_in(tmp, tmp / "sized.zip", limits));
  limits.unpack.max_bytes = gpkg.size() + 99;
  EXPECT_EQ(error_of(open_in(tmp, tmp / "sized.zip", limits)), "The archive expands past the 0.0 MB limit");
  EXPECT_TRUE(base_is_empty(tmp));
  // An entry that declares 10 bytes but inflates to 5,000 is counted by what comes out.
  testing::write_file(tmp / "lie.zip", testing::raw_zip({{"survey.gpkg", gpkg}, {"pad", std::string(5000, 'x'), true, 10}}));
  limits.unpack.max_bytes = gpkg.size() + 1000;
  EXPECT_EQ(error_of(open_in(tmp, tmp / "lie.zip", limits)), "The archive expands past the 0.0 MB limit");
  EXPECT_TRUE(base_is_empty(tmp));
}

TEST(BackupOpen, ChecksTheDataFormatAndTheMetadataSize) {
  TempDir tmp;
  // data_format_version, error ("" opens)
  const std::vector<std::pair<std::optional<std::string>, std::string>> formats = {
      {"2", "This backup uses data format 2; this Ostramere reads format 1.x. Update Ostramere."},
      {"2.0", "This backup uses data format 2.0; this Ostramere reads format 1.x. Update Ostramere."},
      {"10.0", "This backup uses data format 10.0; this Ostramere reads format 1.x. Update Ostramere."},
      {"+3.1", "This backup uses data format +3.1; this Ostramere reads format 1.x. Update Ostramere."},
      {"1.9", ""}, {"x2", ""}, {"99999999999.0", ""}, {std::nullopt, ""}};
  // Versions whose major part is 2 or more are refused, and a leading "+" does not avoid that; the
  // version is quoted as written. "1.9", "x2", "99999999999.0" and a missing version all open.
  for (const auto& [version, error] : formats) {
    ArchiveSpec spec;
    spec.metadata->data_format_version = version;
    testing::write_archive(tmp / "a.zip", spec);
    auto r = open_in(tmp, tmp / "a.zip");
    EXPECT_EQ(r ? "" : r.error().text(), error) << version.value_or("(none)");
  }
  ArchiveSpec number;
  // A numeric 2, as opposed to the string "2", opens, so only a string version is held against the
  // supported format.
  number.metadata_text = R"({"data_format_version": 2})";
  testing::write_archive(tmp / "a.zip", number);
  EXPECT_TRUE(open_in(tmp, tmp / "a.zip"));

  // metadata.json of exactly 64 MiB parses; one byte more does not.
  // Padded with white space, which every JSON reader skips cheaply.
  const std::string head = R"({"data_format_version":"1.0"})";
  // head plus spaces exactly fills kMaxMetadataBytes. The metadata then parses to head alone,
  // because trailing white space is skipped.
  std::string text = head + std::string(kMaxMetadataBytes - head.size(), ' ');
  ASSERT_EQ(text.size(), kMaxMetadataBytes);
  // Stored, not deflated: the size is what is tested, not the compressor.
  const std::string gpkg = survey_gpkg_bytes();
  testing::write_file(tmp / "big.zip", testing::raw_zip({{"survey.gpkg", gpkg}, {"metadata.json", text}}));
  auto r = open_in(tmp, tmp / "big.zip");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(*(*r)->metadata, Json::parse(head));
  r->reset();
  text.push_back(' ');
  testing::write_file(tmp / "big.zip", testing::raw_zip({{"survey.gpkg", gpkg}, {"metadata.json", text}}));
  EXPECT_EQ(error_of(open_in(tmp, tmp / "big.zip")), "metadata.json is larger than 64 MB");
  EXPECT_TRUE(base_is_empty(tmp));

  // An unfinished object and 200 nested arrays each fail to open with a JSON error.
  for (const std::string& bad : std::vector<std::string>{"{", std::string(200, '[') + std::string(200, ']')}) {
    ArchiveSpec broken;
    broken.metadata_text = bad;
    testing::write_archive(tmp / "a.zip", broken);
    EXPECT_TRUE(error_of(open_in(tmp, tmp / "a.zip")).starts_with("JSON error: "));
  }
}

TEST(BackupOpen, ChecksTheGeoPackageDigest) {
  TempDir tmp;
  // digest form, verified, warned
  const std::vector<std::tuple<Digest, std::optional<bool>, bool>> cases = {
      {Digest::Plain, true, false},  {Digest::Prefixed, true, false}, {Digest::Upper, true, false},
      {Digest::Wrong, false, true},  {Digest::None, std::nullopt, false}};
  const std::string mismatch =
      "The GeoPackage checksum does not match metadata.json; the file may have been altered.";
  std::string digest;
  // Plain, prefixed and upper-case digests verify. A wrong digest opens with false and exactly one
  // mismatch warning. No digest leaves the result unset.
  for (const auto& [form, verified, warned] : cases) {
    ArchiveSpec spec;
    spec.metadata->digest = form;
    // Keeps the GeoPackage digest that write_archive returns; the loop below builds variants of
    // it.
    digest = testing::write_archive(tmp / "a.zip", spec);
    auto r = open_in(tmp, tmp / "a.zip");
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ((*r)->gpkg_hash_verified, verified);
    EXPECT_EQ(std::count((*r)->warnings.begin(), (*r)->warnings.end(), mismatch), warned ? 1 : 0);
  }
  // Not exactly 64 bytes after the prefix and the trimming: nothing to compare.
  for (const std::string& hash : std::vector<std::string>{digest.substr(1), " sha256:" + digest, "sha256: " + digest + "\t"}) {
    ArchiveSpec spec;
    spec.metadata->digest = Digest::None;
    spec.metadata->extra = {{"file_manifest", {{"gpkg_hash", hash}}}};
    testing::write_archive(tmp / "a.zip", spec);
    auto r = open_in(tmp, tmp / "a.zip");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->gpkg_hash_verified, hash.starts_with("sha256: ") ? std::optional<bool>(true) : std::nullopt) << hash;
  }
}

TEST(BackupOpen, LegacyExportsAndBareGeoPackages) {
  TempDir tmp;
  ArchiveSpec legacy;
  // No metadata, and the GeoPackage sits in a subfolder. The open succeeds with the legacy warning
  // first. The summary fills in fixed placeholders and takes the session title from the file's
  // stem.
  legacy.metadata.reset();
  legacy.gpkg_name = "data/Field Day.gpkg";
  legacy.files = {{"layers/notes.txt", "x"}};
  testing::write_archive(tmp / "old.zip", legacy);
  auto r = open_in(tmp, tmp / "old.zip");
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_FALSE((*r)->warnings.empty());
  EXPECT_EQ((*r)->warnings[0], "No metadata.json found; treating this as a legacy export.");
  EXPECT_FALSE((*r)->gpkg_hash_verified.has_value());
  BackupInfo info = backup_summary(**r);
  EXPECT_TRUE(info.legacy);
  EXPECT_EQ(info.data_format_version, "0.0");
  EXPECT_EQ(info.app_version, "Unknown");
  EXPECT_EQ(info.surveyor_name, "Unknown");
  EXPECT_EQ(info.device, "Unknown device");
  EXPECT_EQ(info.session_title, "Field Day");
  EXPECT_EQ(info.gpkg_file, "data/Field Day.gpkg");
  EXPECT_FALSE(info.metadata.has_value());

  // An upper-case .GPKG extension opens as a bare GeoPackage: a single listed file of kind gpkg,
  // with its size on disk and no warnings.
  testing::write_gpkg(tmp / "X.GPKG", {});
  auto bare = open_in(tmp, tmp / "X.GPKG");
  ASSERT_TRUE(bare) << error_of(bare);
  EXPECT_TRUE((*bare)->warnings.empty());
  ASSERT_EQ((*bare)->files.size(), 1u);
  EXPECT_EQ((*bare)->files[0].path, "X.GPKG");
  EXPECT_EQ((*bare)->files[0].kind, "gpkg");
  EXPECT_EQ((*bare)->files[0].size, fs::file_size(tmp / "X.GPKG"));

  ArchiveSpec none;
  none.survey.reset();
  none.files = {{"notes.txt", "x"}};
  testing::write_archive(tmp / "none.zip", none);
  EXPECT_EQ(error_of(open_in(tmp, tmp / "none.zip")), "The backup contains no GeoPackage (.gpkg)");
  // A file that does not exist gives the I/O error text.
  EXPECT_EQ(error_of(open_in(tmp, tmp / "missing.zip")), "I/O error: No such file or directory");
}

TEST(BackupOpen, ChoosesTheSurveyGeoPackage) {
  TempDir tmp;
  const std::string gpkg = survey_gpkg_bytes();
  // entries, gpkg_file, chosen
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
      {{"b.gpkg", "a/x.gpkg"}, "", "b.gpkg"},
      {{"a/x.gpkg", "b/y.gpkg"}, "", "b/y.gpkg"},
      {{"a/x.gpkg", "b/y.gpkg"}, "a/x.gpkg", "a/x.gpkg"},
      {{"a/x.gpkg", "b/y.gpkg"}, "../b/y.gpkg", "b/y.gpkg"},
      {{"a/x.gpkg", "b/y.gpkg"}, "a/missing.gpkg", "b/y.gpkg"},
  };
  // Without gpkg_file, a top-level b.gpkg is taken over a/x.gpkg, and b/y.gpkg over a/x.gpkg. A
  // gpkg_file that names an entry is chosen. "../b/y.gpkg" and a missing name end at the same
  // choice as having no manifest.
  for (const auto& [names, gpkg_file, chosen] : cases) {
    std::vector<RawEntry> entries;
    for (const auto& n : names) entries.push_back({n, gpkg});
    if (!gpkg_file.empty()) {
      entries.push_back({"metadata.json", json::write(Json{{"file_manifest", {{"gpkg_file", gpkg_file}}}})});
    }
    testing::write_file(tmp / "a.zip", testing::raw_zip(entries));
    auto r = open_in(tmp, tmp / "a.zip");
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(backup_summary(**r).gpkg_file, chosen) << gpkg_file;
  }
}

TEST(BackupSummary, FallsBackAndLabelsTheDevice) {
  // manufacturer, model (null: absent), label
  const std::vector<std::tuple<Json, Json, std::string>> devices = {
      {"samsung", "SM-A525F", "Samsung Galaxy A52"}, {"samsung", "SM-G991B", "Samsung SM-G991B"},
      {"samsung", "SM-A52", "Samsung SM-A52"},       {"Xiaomi", "MI 9", "Xiaomi Mi 9"},
      {"Xiaomi", "MIX 2", "Xiaomi MIX 2"},           {"ONEPLUS", "ONEPLUS A6003", "ONEPLUS A6003"},
      {"google", "unknown", "Google"},               {"Unknown", "Pixel 7", "Pixel 7"},
      {"samsung SM-A525F", nullptr, "Samsung Galaxy A52"}, {"Acme Rover", nullptr, "Acme Rover"},
      {" Nokia ", " 3.4 ", "Nokia 3.4"},             {nullptr, nullptr, "Unknown device"},
      {5, "X1", "X1"},
  };
  // Some manufacturer and model pairs map to a fixed label. Others join the capitalised
  // manufacturer and the model. A model that already begins with the manufacturer is not repeated,
  // and an "unknown" or "Unknown" part is dropped. A manufacturer alone can carry the model,
  // values are trimmed, and a non-string manufacturer is ignored.
  for (const auto& [manufacturer, model, label] : devices) {
    Json info = Json::object();
    if (!manufacturer.is_null()) info["manufacturer"] = manufacturer;
    if (!model.is_null()) info["model"] = model;
    Json meta = {{"surveyor", {{"device_info", info}}}};
    EXPECT_EQ(device_label(&meta), label) << json::write(info);
  }
  // A null metadata pointer gives the same label as absent fields.
  EXPECT_EQ(device_label(nullptr), "Unknown device");

  TempDir tmp;
  // session, server, title, slice
  const std::vector<std::tuple<Json, Json, std::string, std::optional<std::string>>> cases = {
      {{{"title", ""}}, {{"slice", "   "}}, "", std::nullopt},
      {{{"title", 7}}, {{"slice", " s1 "}}, "survey", " s1 "},
  };
  // An empty title stays empty, while a non-string title gives "survey". A slice of only spaces
  // counts as none, and any other slice is kept untrimmed. Neither server block has a media_route,
  // so there is no remote media.
  for (const auto& [session, server, title, slice] : cases) {
    ArchiveSpec spec;
    spec.metadata->extra = {{"session", session}, {"server", server}, {"content_summary", {1, 2}}};
    testing::write_archive(tmp / "a.zip", spec);
    auto r = open_in(tmp, tmp / "a.zip");
    ASSERT_TRUE(r);
    BackupInfo info = backup_summary(**r);
    EXPECT_EQ(info.session_title, title);
    EXPECT_EQ(info.slice, slice);
    EXPECT_EQ(info.content_summary, Json::array({1, 2}));
    EXPECT_FALSE(info.remote_media.has_value());
  }
}

TEST(BackupSummary, ManifestItemsMatchByPathOrStem) {
  // item, path, matches
  const std::vector<std::tuple<Json, std::string, bool>> cases = {
      {{{"file_path", "basemaps/town.tif"}}, "basemaps/town.mbtiles", true},
      {{{"file_path", "basemaps/town.tif"}}, "basemaps/town2.mbtiles", false},
      {{{"tiles_path", "basemaps/t.mbtiles"}}, "basemaps/t.mbtiles", true},
      {{{"file_path", 3}, {"tiles_path", "x.mbtiles"}}, "x.mbtiles", true},
      {{{"file_path", "layers/.hidden"}}, "layers/.hidden.mbtiles", true},  // a leading dot is no extension
      {Json::array({"basemaps/town.mbtiles"}), "basemaps/town.mbtiles", false},
  };
  // An item matches either by tiles_path exactly, or by file_path with the extension ignored:
  // town.tif matches town.mbtiles but not town2.mbtiles. A non-string file_path falls through to
  // tiles_path. An array item never matches.
  for (const auto& [item, path, matches] : cases) {
    EXPECT_EQ(manifest_item_matches(item, path), matches) << json::write(item) << " " << path;
  }
}

}  // namespace ostramere

namespace ostramere {

using testing::FixtureLayer;
using testing::GpkgSpec;

namespace {
// A feature layer with the given table, an SRS id that defaults to 4326, and an R-tree that is on
// by default.
FixtureLayer layer(std::string table, std::int64_t srs = 4326, bool rtree = true) {
  FixtureLayer l;
  l.table = std::move(table);
  l.srs_id = srs;
  l.rtree = rtree;
  return l;
}
}  // namespace

TEST(BackupGeoPackages, SummarisesCoordinateSystemsAndWarnsInOrder) {
  TempDir tmp;
  GpkgSpec mixed;
  mixed.epsg = {3006};
  // Two tables in 3006 and one in 4326. 3006, held by two of the three tables and by the first,
  // becomes the backup's code, and the mix is warned about with a count per code.
  mixed.layers = {layer("a", 3006), layer("b", 4326), layer("c", 3006)};
  FixtureLayer notes;
  notes.table = "notes";
  notes.geometry_type.reset();

  struct Case {
    GpkgSpec survey;
    std::optional<std::pair<std::string, std::string>> meta_crs;
    std::string code, source;
    std::vector<std::string> warnings;  // "{3006}" stands for the resolved name of EPSG:3006
  };
  const std::string mixed_warning =
      "The survey GeoPackage mixes coordinate systems (EPSG:3006: 2 table(s), EPSG:4326: 1 table(s)); the map uses "
      "each table's own.";
  // A metadata crs with the same code, in any case, makes the source "metadata", and its blank
  // name gives way to the GeoPackage's name. A conflicting metadata crs adds a second warning and
  // keeps the GeoPackage's code. An empty GpkgSpec gives EPSG:4326 with source "default".
  const std::vector<Case> cases = {
      {mixed, std::nullopt, "EPSG:3006", "geopackage", {mixed_warning}},
      {mixed, std::pair<std::string, std::string>{"epsg:3006", " "}, "EPSG:3006", "metadata", {mixed_warning}},
      {mixed, std::pair<std::string, std::string>{"EPSG:4326", "WGS 84"}, "EPSG:3006", "geopackage",
       {mixed_warning, "metadata.json says the export is in WGS 84 (EPSG:4326) but the GeoPackage is in {3006} "
                       "(EPSG:3006); the GeoPackage is used."}},
      {GpkgSpec{}, std::nullopt, "EPSG:4326", "default", {}},
  };
  for (const auto& c : cases) {
    ArchiveSpec spec;
    spec.survey = c.survey;
    spec.metadata->crs = c.meta_crs;
    testing::write_archive(tmp / "a.zip", spec);
    auto r = open_in(tmp, tmp / "a.zip");
    ASSERT_TRUE(r) << error_of(r);
    const Backup& b = **r;
    ASSERT_TRUE(b.crs.has_value());
    EXPECT_EQ(b.crs->code, c.code);
    EXPECT_EQ(b.crs->source, c.source);
    // The first layer of the default survey is points, and that of the mixed one is a. Its
    // resolved CRS name fills in the {3006} placeholder.
    const LayerInfo* a = find_layer(b.layers, c.code == "EPSG:3006" ? "a" : "points");
    std::vector<std::string> expected = c.warnings;
    for (auto& w : expected) {
      if (auto at = w.find("{3006}"); at != std::string::npos) w.replace(at, 6, a->crs_name.value_or("?"));
    }
    EXPECT_EQ(b.warnings, expected);
    // With source "metadata", a missing name shows as "?"; otherwise it shows as "Unknown".
    EXPECT_EQ(b.crs->name, c.source == "metadata" ? a->crs_name.value_or("?") : a->crs_name.value_or("Unknown"));
  }
  ArchiveSpec attributes_only;
  // A survey with only an attribute table, which has no geometry type, leaves crs unset, and the
  // summary JSON writes it as null.
  attributes_only.survey->layers = {notes};
  testing::write_archive(tmp / "a.zip", attributes_only);
  auto r = open_in(tmp, tmp / "a.zip");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_FALSE((*r)->crs.has_value());
  EXPECT_EQ(json::to_value(backup_summary(**r))["crs"], nullptr);
}

TEST(BackupGeoPackages, OpensReferenceGeoPackagesAndListsEveryLayer) {
  TempDir tmp;
  ArchiveSpec spec;
  // tracks and walks have no R-tree, so each gets a spatial-index warning, after the warning for
  // the broken reference.
  spec.survey->layers = {layer("points"), layer("tracks", 4326, false), layer("walks", 4326, false)};
  GpkgSpec roads;
  roads.layers = {layer("roads")};
  spec.references = {{"layers/roads.gpkg", roads}};
  spec.files = {{"layers/broken.gpkg", "not a database"}};
  testing::write_archive(tmp / "a.zip", spec);
  auto r = open_in(tmp, tmp / "a.zip");
  ASSERT_TRUE(r) << error_of(r);
  const Backup& b = **r;
  std::vector<std::string> layers;
  for (const auto& l : b.layers) layers.push_back(l.source + ":" + l.table);
  EXPECT_EQ(layers, (std::vector<std::string>{"survey:points", "survey:tracks", "survey:walks",
                                              "layers/roads.gpkg:roads"}));
  ASSERT_EQ(b.reference_gpkgs.size(), 1u);
  // Lookup by source is exact and case-sensitive: "survey" finds the survey GeoPackage, while
  // "Survey" finds nothing.
  EXPECT_EQ(find_backup_gpkg(b, "layers/roads.gpkg"), b.reference_gpkgs[0]);
  EXPECT_EQ(find_backup_gpkg(b, "survey"), b.survey_gpkg);
  EXPECT_EQ(find_backup_gpkg(b, "Survey"), nullptr);
  ASSERT_EQ(b.warnings.size(), 3u);
  EXPECT_TRUE(b.warnings[0].starts_with("Could not open reference layer layers/broken.gpkg: ")) << b.warnings[0];
  EXPECT_EQ(b.warnings[1], "tracks has no spatial index; shown in Attributes and Search, not on the map. Export "
                           "again with Ketlo 0.7.x or newer.");
  EXPECT_EQ(b.warnings[2], "walks has no spatial index; shown in Attributes and Search, not on the map. Export "
                           "again with Ketlo 0.7.x or newer.");

  // The summary writes every layer with the catalogue's keys and the search state.
  Json info = json::to_value(backup_summary(b));
  // Each summary layer equals that layer's own to_value. The indexed survey layer is marked
  // search_indexed.
  ASSERT_EQ(info["layers"].size(), 4u);
  EXPECT_EQ(info["layers"][3], json::to_value(b.layers[3]));
  EXPECT_EQ(info["layers"][0]["search_indexed"], true);
}

}  // namespace ostramere

namespace ostramere {

TEST(BackupGeoPackages, CountsMediaAndLogsACountThatCannotBeRead) {
  TempDir tmp;
  ArchiveSpec spec;
  // The survey holds 3 photos and 1 video, and both counts come out exactly.
  spec.survey->photos = 3;
  spec.survey->videos = 1;
  testing::write_archive(tmp / "a.zip", spec);
  auto r = open_in(tmp, tmp / "a.zip");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ((*r)->photo_count, 3u);
  EXPECT_EQ((*r)->video_count, 1u);

  {
    // A hand-built survey whose photo_count column holds the text "1.5", with a registry row that
    // names the photo field. Its media count fails, so photo_count stays 0, and the gpkg logger
    // reports the database error.
    testing::GpkgBuilder b(tmp / "odd.gpkg");
    testing::TableSpec t;
    t.name = "trees";
    t.columns = {{"photo", "TEXT"}, {"photo_count", "TEXT"}};
    b.add_table(t);
    b.add_feature("trees", testing::point(1, 1), {std::string("photos/a.jpg"), std::string("1.5")});
    b.add_registry_row("trees", "Trees", "POINT", R"({"fields":[{"id":"photo","type":"P"}]})");
  }
  ArchiveSpec odd;
  odd.survey.reset();
  odd.metadata->digest = MetadataSpec::Digest::None;
  odd.files = {{"survey.gpkg", testing::read_file(tmp / "odd.gpkg")}};
  testing::write_archive(tmp / "odd.zip", odd);
  // A ring buffer of 16 lines catches the gpkg logger's output only during the open. The sink is
  // removed right after, so later tests do not feed it.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = log::get("ostramere_core::gpkg");
  logger->sinks().push_back(sink);
  auto opened = open_in(tmp, tmp / "odd.zip");
  logger->sinks().pop_back();
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_EQ((*opened)->photo_count, 0u);
  auto lines = sink->last_formatted();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("media of ") != std::string::npos && l.find("not counted: Database error: ") != std::string::npos;
  }));
}

}  // namespace ostramere
