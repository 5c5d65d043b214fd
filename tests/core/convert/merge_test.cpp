/*
 * Exercises merging survey archives into one GeoPackage. preview_merge lines the archives' layers
 * up by table name and reports conflicting shapes. merge_survey_archives adds qv_ provenance
 * columns to each row, copies media into a folder beside the output, and merges layer registry
 * definitions. write_survey builds each archive from a GpkgSpec, optionally edited by SQL, and
 * query reads results back as text or NULL. The fixture's merge commits staged outputs only after
 * a success, which lets the refusal tests check that an earlier output file survives; the last
 * tests call the naming and SQL helpers directly.
 */
#include "core/convert/merge_surveys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/convert/merge_preview.h"
#include "core/sqlite/sqlite.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/phase_log.h"
#include "tests/support/process.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveSpec;
using testing::FixtureLayer;
using testing::FixtureMedia;
using testing::GpkgSpec;
using testing::TempDir;

// Builds a fixture layer with the given text columns and geometry type; it has two rows unless
// rows says otherwise.
FixtureLayer layer(std::string table, std::optional<std::string> type, std::vector<std::string> columns,
                   int rows = 2) {
  FixtureLayer l;
  l.table = std::move(table);
  l.geometry_type = std::move(type);
  l.text_columns = std::move(columns);
  l.rows = rows;
  return l;
}

// Builds the metadata's extra object from session.title, surveyor.name and surveyor.device_id,
// each added only when given.
Json meta(std::optional<std::string> title, std::optional<std::string> surveyor,
          std::optional<std::string> device = std::nullopt) {
  Json extra = Json::object();
  if (title) extra["session"] = {{"title", *title}};
  if (surveyor) extra["surveyor"] = {{"name", *surveyor}};
  if (device) extra["surveyor"]["device_id"] = *device;
  return extra;
}

// An archive whose survey GeoPackage is built from `gpkg`, then changed by
// `edit` (SQL), before it is zipped with `files` and `photos` numbered photos.
fs::path write_survey(const fs::path& path, const GpkgSpec& gpkg, const Json& extra, const std::string& edit = "",
                      std::vector<std::pair<std::string, std::string>> files = {}, int photos = 0) {
  fs::create_directories(path.parent_path());
  // The scratch GeoPackage sits beside the archive path and is removed once zipped, so the input
  // folder holds only archives.
  const fs::path scratch = path.string() + ".survey.gpkg";
  testing::write_gpkg(scratch, gpkg);
  // An empty edit leaves the built GeoPackage unchanged; a failing edit fails the test and names
  // the SQL.
  if (!edit.empty()) {
    auto db = sqlite::open_owned(scratch);
    EXPECT_TRUE(db.has_value());
    EXPECT_TRUE(db->exec(edit).has_value()) << edit;
  }
  ArchiveSpec spec;
  spec.metadata->digest = testing::MetadataSpec::Digest::None;
  spec.metadata->extra = extra;
  spec.survey.reset();
  spec.files = std::move(files);
  // survey.gpkg is appended after the caller's files, which keep the order given.
  spec.files.emplace_back("survey.gpkg", testing::read_file(scratch));
  spec.photos = photos;
  testing::write_archive(path, spec);
  fs::remove(scratch);
  return path;
}

// Each cell is optional so that NULL can be told apart from empty text.
struct Rows {
  std::vector<std::vector<std::optional<std::string>>> rows;
};
// Reads every row that sql returns from gpkg, as text. If the file will not open or the statement
// will not prepare, it records a failed expectation and returns no rows.
Rows query(const fs::path& gpkg, const std::string& sql) {
  Rows out;
  auto db = sqlite::open_untrusted(gpkg);
  EXPECT_TRUE(db.has_value()) << gpkg;
  if (!db) return out;
  auto stmt = db->prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return out;
  while (*stmt->step()) {
    std::vector<std::optional<std::string>> row;
    for (int i = 0; i < stmt->column_count(); ++i) row.push_back(stmt->column_text_or_null(i));
    out.rows.push_back(std::move(row));
  }
  return out;
}

struct Merge : ::testing::Test {
  TempDir tmp;
  testing::PhaseEvents events;
  // The second hook, approve_media_folder, starts empty; MediaLandBesideTheOutputPerSource sets
  // it.
  MergeHooks hooks{testing::record_phases(events), {}};

  Result<MergeResult> merge(const std::vector<fs::path>& archives, const fs::path& out) {
    MergeRequest request;
    for (const auto& a : archives) request.sources.push_back(a.string());
    request.out_path = out.string();
    // As the job runs it: the outputs take their places when the merge
    // succeeded, the staging folder goes either way.
    StagedOutputs outputs;
    // Sources are taken as given and unpacked under tmp/work; a commit that fails stops the test
    // through OST_CHECK.
    auto merged = merge_survey_archives(gdal_setup_for_process(), request, sources_as_given(request.sources), out,
                                        tmp / "work", outputs, hooks);
    if (merged) OST_CHECK(outputs.commit());
    return merged;
  }
};

// Five tables come out (trees, Trees, zones, roads and paths) because names are compared
// case-sensitively.
TEST_F(Merge, PreviewLinesTheLayersUpBySlug) {
  GpkgSpec a{{layer("trees", "POINT", {"name"}), layer("zones", "MultiPolygon", {"name"}),
              layer("roads", "POINT", {"name"}), layer("paths", "POINT", {"name"})}};
  // zones is MultiPolygon in one archive and MULTIPOLYGON in the other, yet it lines up. roads is
  // POINT against MULTIPOINT and makes the only conflict.
  GpkgSpec b{{layer("trees", "POINT", {"notes", "name"}, 5), layer("zones", "MULTIPOLYGON", {"name"}),
              layer("roads", "MULTIPOINT", {"name"}), layer("paths", "POINT", {"name"})}};
  GpkgSpec c{{layer("paths", "LINESTRING", {"name"}), layer("Trees", "LINESTRING", {"name"})}};
  // The first archive's "paths" declares no geometry type.
  auto pa = write_survey(tmp / "in/a.ketlo", a, meta("North", "Ann"),
                         "DELETE FROM gpkg_geometry_columns WHERE table_name = 'paths'");
  auto pb = write_survey(tmp / "in/b.ketlo", b, Json::object());
  auto pc = write_survey(tmp / "in/c.ketlo", c, meta(std::nullopt, "Cy"));
  auto preview = preview_merge(sources_as_given({pa.string(), pb.string(), pc.string()}), tmp / "work");
  ASSERT_TRUE(preview) << preview.error().text();

  ASSERT_EQ(preview->sources.size(), 3u);
  EXPECT_EQ(preview->sources[0].title, "North");
  EXPECT_EQ(preview->sources[0].surveyor, "Ann");
  // An archive without a title or surveyor reads as Survey and Unknown.
  EXPECT_EQ(preview->sources[1].title, "Survey");
  EXPECT_EQ(preview->sources[1].surveyor, "Unknown");
  EXPECT_EQ(preview->sources[2].title, "Survey");
  EXPECT_EQ(preview->sources[1].layers.at("trees"), 5u);
  EXPECT_EQ(preview->sources[0].path, pa.string());

  std::map<std::string, MergeTable> by_slug;
  for (const auto& t : preview->tables) by_slug[t.table] = t;
  ASSERT_EQ(preview->tables.size(), 5u);
  EXPECT_EQ(preview->tables.front().table, "Trees");  // byte order: capitals first
  // trees gathers the columns of both archives' trees tables; notes comes only from b.
  EXPECT_EQ(by_slug["trees"].columns, (std::vector<std::string>{"fid", "geom", "name", "notes"}));
  EXPECT_EQ(by_slug["trees"].counts.at(pb.string()), 5u);
  EXPECT_EQ(by_slug["zones"].geometry_type, "MULTIPOLYGON");
  // paths, which declares no type in a, ends with an empty type and no conflict, even though b
  // says POINT and c says LINESTRING.
  EXPECT_EQ(by_slug["paths"].geometry_type, "");
  EXPECT_EQ(preview->conflicts, (std::vector<std::string>{"roads"}));

  auto json = json::to_value(*preview);
  // A serialised preview puts path first in each source and table first in each table.
  EXPECT_EQ(json["sources"][0].begin().key(), "path");
  EXPECT_EQ(json["tables"][0].begin().key(), "table");

  // Every archive was unpacked and removed again.
  EXPECT_TRUE(fs::is_empty(tmp / "work"));
}

TEST_F(Merge, EveryRowNamesWhereItComesFrom) {
  FixtureLayer trees = layer("trees", "POINT", {"name", "created_at"});
  // Archive a stores trees in EPSG:32633; the checks below find every layer of the output in 4326.
  trees.srs_id = 32633;
  trees.rtree = false;
  // The photo media gets two child rows in trees__photo.
  trees.media = {FixtureMedia{.column = "photo", .child_rows = 2, .values = {{true, std::nullopt}}}};
  trees.registry_definition = Json{{"z", 1}, {"fields", Json::array({Json{{"type", "P"}, {"label", "photo"},
                                                                          {"id", "photo"}}})}};
  FixtureLayer plots = layer("plots", "POINT", {"name"});  // no created_at
  // The keys b and a come back sorted in the merged registry.
  plots.registry_definition = Json{{"b", 2}, {"a", 1}};
  GpkgSpec a{{trees, plots}};
  a.epsg = {32633};

  FixtureLayer trees_b = layer("trees", "POINT", {"name", "created_at", "height"}, 3);
  trees_b.registry_definition = Json{{"other", true}};
  FixtureLayer wells = layer("wells", "POINT", {"name"}, 1);
  wells.registry_definition = Json::object();
  GpkgSpec b{{trees_b, wells}};

  auto pa = write_survey(tmp / "in/site.b.ketlo", a, meta("Morning", "O'Neil", "dev-1"));
  // The edit makes b's wells definition unparseable; it merges as null and raises no warning.
  auto pb = write_survey(tmp / "in/other.ketlo", b, meta("Evening", "Bo"),
                         "UPDATE ketlo_survey_layers SET definition = '{not json' WHERE table_slug = 'wells'");
  const fs::path out = tmp / "out/merged.gpkg";
  fs::create_directories(out.parent_path());
  auto merged = merge({pa, pb}, out);
  ASSERT_TRUE(merged) << merged.error().text();
  EXPECT_EQ(merged->path, out.string());
  EXPECT_EQ(merged->tables, 3u);
  // There are 2 trees and 2 plots from a, and 3 trees and 1 well from b: 8 features in 3 tables.
  EXPECT_EQ(merged->features, 2u + 2u + 3u + 1u);
  EXPECT_TRUE(merged->warnings.empty()) << merged->warnings.front();

  auto trees_rows = query(out, "SELECT qv_source, qv_surveyor, qv_device, qv_session, qv_captured, height FROM trees "
                               "ORDER BY fid");
  ASSERT_EQ(trees_rows.rows.size(), 5u);
  using Row = std::vector<std::optional<std::string>>;
  // qv_source is the archive's file name without its last extension, so site.b.ketlo gives site.b.
  // a's trees had no height column, so height is NULL.
  EXPECT_EQ(trees_rows.rows[0], (Row{"site.b", "O'Neil", "dev-1", "Morning", "created_at 1", std::nullopt}));
  // Row 2 is b's first tree. It has no device id, which reads as empty text rather than NULL.
  EXPECT_EQ(trees_rows.rows[2], (Row{"other", "Bo", "", "Evening", "created_at 1", "height 1"}));
  auto plots_rows = query(out, "SELECT qv_source, qv_captured FROM plots");
  ASSERT_EQ(plots_rows.rows.size(), 2u);
  // plots has no created_at column, so qv_captured is NULL.
  EXPECT_EQ(plots_rows.rows[0], (Row{"site.b", std::nullopt}));

  // Every geometry column ends up in EPSG:4326, including a's 32633.
  EXPECT_EQ(query(out, "SELECT DISTINCT srs_id FROM gpkg_geometry_columns").rows, (std::vector<Row>{{"4326"}}));
  // The child table comes as it was, without provenance.
  EXPECT_EQ(query(out, "SELECT count(*) FROM trees__photo").rows, (std::vector<Row>{{"2"}}));
  EXPECT_TRUE(query(out, "SELECT 1 FROM pragma_table_info('trees__photo') WHERE name LIKE 'qv_%'").rows.empty());

  EXPECT_EQ(query(out, "SELECT table_slug, definition FROM ketlo_survey_layers ORDER BY table_slug").rows,
            (std::vector<Row>{{"plots", R"({"a":1,"b":2})"},
                              {"trees", R"({"fields":[{"id":"photo","label":"photo","type":"P"}],"z":1})"},
                              {"wells", "null"}}));
  EXPECT_EQ(query(out, "SELECT description FROM gpkg_contents WHERE table_name = 'ketlo_survey_layers'").rows,
            (std::vector<Row>{{"Merged by Ostramere"}}));
  EXPECT_EQ(query(out, "PRAGMA integrity_check").rows, (std::vector<Row>{{"ok"}}));

  // ogrinfo, opened read-only, must see the five trees and the 4326 reference, so GDAL itself
  // reads the result.
  auto info = testing::run_program("/usr/bin/ogrinfo", {"-so", "-al", "-ro", out.string(), "trees"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Feature Count: 5"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("EPSG\",4326"), std::string::npos) << info.out;

  // Each archive's phase is named by its session title, the first starting at 0, and the run ends
  // with done at 100.
  EXPECT_EQ(events.front(), (std::pair<std::string, int>{"Morning", 0}));
  EXPECT_EQ(events.back(), (std::pair<std::string, int>{"done", 100}));
  EXPECT_TRUE(testing::partial_leftovers(out.parent_path()).empty());
}

// Whatever fids the archives' objects have, and whichever archive is merged
// first, every media child row joins its own object in the output; a row
// whose object was deleted on the phone is kept and joins none.
TEST_F(Merge, MediaChildRowsFollowTheirObjectsWhateverTheirFids) {
  struct Case {
    const char* name;
    std::vector<int> a, b;  // the fids each archive keeps
  };
  const Case cases[] = {
      {"both from 1, a gap in the second", {1, 2, 3}, {1, 2, 4}},
      {"the first starts past 1", {5, 6, 7}, {1, 2}},
      {"the second sparse", {1, 2}, {10, 20}},
  };
  using Row = std::vector<std::optional<std::string>>;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "in");
    fs::remove_all(tmp / "out");
    std::vector<fs::path> archives;
    std::vector<Row> expected;
    for (const auto& [crew, kept] : {std::pair{"a", c.a}, std::pair{"b", c.b}}) {
      // Every fid up to the largest gets a close-up "photos/<crew><fid>.jpg";
      // those of the deleted objects are orphans.
      FixtureLayer trees = layer("trees", "POINT", {"name"}, kept.back());
      trees.rtree = false;
      trees.media = {FixtureMedia{.column = "closeup"}};
      std::string edit =
          "CREATE TABLE trees__closeup (fid INTEGER PRIMARY KEY AUTOINCREMENT, feature_id INTEGER, seq INTEGER, "
          "path TEXT, thumbnail_base64 TEXT); INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES "
          "('trees__closeup', 'attributes', 'trees__closeup'); ";
      // Names like a2 or b4 record the crew and the fid, so the join below shows which object each
      // row reached.
      edit += fmt::format("UPDATE trees SET name = '{}' || fid; ", crew);
      for (int fid = 1; fid <= kept.back(); ++fid) {
        const bool present = std::find(kept.begin(), kept.end(), fid) != kept.end();
        if (!present) edit += fmt::format("DELETE FROM trees WHERE fid = {}; ", fid);
        edit += fmt::format("INSERT INTO trees__closeup (feature_id, seq, path) VALUES ({}, 0, 'photos/{}{}.jpg'); ",
                            fid, crew, fid);
        // An orphan is expected to join no object and to carry the negative of its old fid: in the
        // first case, b's deleted fid 3 gives -3. A joined row shows 1, because its new fid may
        // differ.
        expected.push_back(Row{fmt::format("photos/{}{}.jpg", crew, fid),
                               present ? std::optional(fmt::format("{}{}", crew, fid)) : std::nullopt,
                               present ? "1" : "-" + std::to_string(fid)});
      }
      // The crew names the archive file, which gives qv_source, and it is also the session title.
      archives.push_back(write_survey(tmp / "in" / fmt::format("{}.ketlo", crew), GpkgSpec{{trees}},
                                      meta(std::string(crew), "Ann"), edit));
    }
    const fs::path out = tmp / "out/merged.gpkg";
    fs::create_directories(out.parent_path());
    auto merged = merge(archives, out);
    ASSERT_TRUE(merged) << merged.error().text();
    // Orphaned child rows raise no warning.
    EXPECT_EQ(merged->warnings, std::vector<std::string>{});
    // The object each row joins, by the name that says which crew and fid it
    // had; an orphan's own number, which names no object.
    EXPECT_EQ(query(out, "SELECT c.path, t.name, CASE WHEN t.fid IS NULL THEN c.feature_id ELSE 1 END "
                         "FROM trees__closeup c LEFT JOIN trees t ON t.fid = c.feature_id ORDER BY c.rowid")
                  .rows,
              expected);
  }
}

// Survey layers named with quotes or SQL merge like any other, each name read
// as a name; one that GeoPackage writers refuse (a leading "-") is named in
// a warning per archive, and the other layers merge all the same.
TEST_F(Merge, LayersMergeWhateverTheirNames) {
  // Every hostile name becomes a one-row point layer in both archives.
  const auto& names = testing::hostile_names();
  GpkgSpec spec;
  for (const auto& name : names) spec.layers.push_back(layer(name, "POINT", {"name"}, 1));
  auto a = write_survey(tmp / "in/a.ketlo", spec, meta("A", "Ann"));
  auto b = write_survey(tmp / "in/b.ketlo", spec, meta("B", "Bo"));
  const fs::path out = tmp / "out/merged.gpkg";
  fs::create_directories(out.parent_path());
  auto merged = merge({a, b}, out);
  ASSERT_TRUE(merged) << merged.error().text();
  const std::string refused = "-update";
  // The refused layer gives one warning per archive, prefixed by that archive's session title,
  // with GDAL's message in parentheses.
  EXPECT_EQ(merged->warnings,
            (std::vector<std::string>{
                "A: layer -update not merged (The layer name may not contain special characters or spaces (GDAL "
                "error 1))",
                "B: layer -update not merged (The layer name may not contain special characters or spaces (GDAL "
                "error 1))"}));
  using Row = std::vector<std::optional<std::string>>;
  for (const auto& name : names) {
    if (name == refused) continue;
    // Each accepted name is quoted as an identifier, and its table must hold one row from each
    // archive, named by their stems a and b.
    EXPECT_EQ(query(out, "SELECT qv_source FROM " + sqlite::quote_identifier(name) + " ORDER BY 1").rows,
              (std::vector<Row>{{"a"}, {"b"}}))
        << name;
  }
  EXPECT_EQ(query(out, "PRAGMA integrity_check").rows, (std::vector<Row>{{"ok"}}));
}

TEST_F(Merge, RefusalsLeaveTheOldOutputAsItWas) {
  GpkgSpec points{{layer("trees", "POINT", {"name"})}};
  // The same trees table, as points in a and as lines in b, makes the shape conflict.
  GpkgSpec lines{{layer("trees", "LINESTRING", {"name"})}};
  auto pa = write_survey(tmp / "in/a.ketlo", points, meta("A", "Ann"));
  auto pb = write_survey(tmp / "in/b.ketlo", lines, meta("B", "Bo"));
  // This is not a ZIP at all; its expected text is empty, so only the failure is checked.
  auto broken = tmp.write("in/broken.ketlo", "this is no zip");
  const fs::path vrt = tmp / "in/vrt.ketlo";
  {
    // The archive's "survey.gpkg" is a VRT: only the GPKG driver may open it.
    ArchiveSpec spec;
    spec.metadata->digest = testing::MetadataSpec::Digest::None;
    spec.metadata->extra = meta("Vrt", "V");
    spec.survey.reset();
    spec.files = {{"survey.gpkg", "<OGRVRTDataSource><OGRVRTLayer name=\"x\"><SrcDataSource>/etc/passwd"
                                  "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>"}};
    testing::write_archive(vrt, spec);
  }
  // A survey file our reader takes but GDAL's GeoPackage driver refuses (no
  // spatial reference table); GDAL's SQLite driver would have read it.
  auto plain = write_survey(tmp / "in/plain.ketlo", GpkgSpec{}, meta("Plain", "P"),
                            "DROP TABLE gpkg_spatial_ref_sys;");
  const fs::path out = tmp / "out/merged.gpkg";
  // This text marks an earlier merge, which every refusal must leave untouched.
  tmp.write("out/merged.gpkg", "the previous merge");
  struct Case {
    std::vector<fs::path> sources;
    std::string text;
  } cases[] = {
      {{pa, pb},
       "the same layer is a different shape in different archives: trees. Rename one on the phone, or leave that "
       "archive out."},
      {{pa, broken}, ""},
      {{pa, vrt}, "Database error: file is not a database"},
      {{pa, plain}, "Plain: its GeoPackage will not open (GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '"},
      {{}, "Choose at least one survey archive to merge"},
      {{pa, out}, out.string() + " is one of the archives to merge; choose another output file."},
  };
  for (const auto& c : cases) {
    auto merged = merge(c.sources, out);
    ASSERT_FALSE(merged);
    if (!c.text.empty()) {
      // Messages are matched by prefix, because GDAL's own text may follow.
      EXPECT_TRUE(merged.error().text().starts_with(c.text)) << merged.error().text();
    }
    EXPECT_EQ(testing::read_file(out), "the previous merge") << merged.error().text();
    EXPECT_TRUE(testing::partial_leftovers(out.parent_path()).empty());
    // No media folder beside the output is left behind either.
    EXPECT_FALSE(fs::exists(tmp / "out/merged"));
  }
}

TEST_F(Merge, AForeignFolderWhereTheMediaGoRefusesTheMerge) {
  // One photo means the merge needs the media folder beside merged.gpkg.
  auto pa = write_survey(tmp / "in/a.ketlo", GpkgSpec{}, meta("A", "Ann"), "", {}, 1);
  const fs::path out = tmp / "out/merged.gpkg";
  // A file that no merge made is already in the media folder.
  tmp.write("out/merged/media/mine.txt", "keep");
  auto merged = merge({pa}, out);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().text(), (tmp / "out/merged/media").string() +
                                       " already exists and was not made by a merge; move it away or choose "
                                       "another output name.");
  // The refusal comes before the output is written, and the existing file stays.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(testing::read_file(tmp / "out/merged/media/mine.txt"), "keep");
}

TEST_F(Merge, MediaLandBesideTheOutputPerSource) {
  std::vector<std::pair<std::string, std::string>> sub = {{"photos/sub/deep.jpg", "deep"}};
  // Both archives are called site.ketlo, in different folders, and the second becomes site_2. The
  // extra photos/sub/deep.jpg sits one folder below the numbered photos.
  auto first = write_survey(tmp / "in/north/site.ketlo", GpkgSpec{}, meta("N", "Ann"), "", sub, 2);
  auto second = write_survey(tmp / "in/south/site.ketlo", GpkgSpec{}, meta("S", "Bo"), "", {}, 1);
  const fs::path out = tmp / "out/merged.gpkg";
  fs::create_directories(out.parent_path());
  std::vector<fs::path> approved;
  hooks.approve_media_folder = [&](const fs::path& folder) -> Status {
    approved.push_back(folder);
    return {};
  };
  for (int run = 0; run < 2; ++run) {  // the second run replaces the first one's folder
    auto merged = merge({first, second}, out);
    ASSERT_TRUE(merged) << merged.error().text();
    // Two numbered photos come from the first archive and one from the second. The nested photo is
    // not copied; the warning names its folder instead.
    EXPECT_EQ(merged->media_copied, 3u);
    EXPECT_EQ(merged->warnings, (std::vector<std::string>{"site/photos/sub: not a regular file"}));
  }
  const fs::path media = tmp / "out/merged/media";
  // The hook is asked once per run, each time for the same media folder.
  EXPECT_EQ(approved, (std::vector<fs::path>{media, media}));
  EXPECT_TRUE(fs::is_regular_file(media / "site/photos/photo-1.jpg"));
  EXPECT_TRUE(fs::is_regular_file(media / "site/photos/photo-2.jpg"));
  EXPECT_TRUE(fs::is_regular_file(media / "site_2/photos/photo-1.jpg"));
  EXPECT_FALSE(fs::exists(media / "site/photos/sub"));
  // The default GpkgSpec's points layer holds rows from both sources.
  EXPECT_EQ(query(out, "SELECT DISTINCT qv_source FROM points ORDER BY 1").rows.size(), 2u);
  EXPECT_TRUE(testing::partial_leftovers(out.parent_path()).empty());

  // A refused approval stops the merge before the output is replaced.
  hooks.approve_media_folder = [](const fs::path&) -> Status { return fail("not yours"); };
  const auto before = testing::read_file(out);
  auto refused = merge({first}, out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "not yours");
  EXPECT_EQ(testing::read_file(out), before);
  // The earlier run's media stay in place too.
  EXPECT_TRUE(fs::is_regular_file(media / "site_2/photos/photo-1.jpg"));
}

// Archives named "...ketlo" and "..ketlo" have the stems ".." and ".": as
// folder names they would put the photos beside the media folder or above
// it, so such sources are named by their session title instead.
TEST_F(Merge, StemsThatNameNoFolderTakeTheTitle) {
  auto first = write_survey(tmp / "in/...ketlo", GpkgSpec{}, meta("Dots", "Ann"), "", {}, 2);
  auto second = write_survey(tmp / "in/..ketlo", GpkgSpec{}, meta("Dots", "Bo"), "", {}, 1);
  const fs::path out = tmp / "out/merged.gpkg";
  fs::create_directories(out.parent_path());
  auto merged = merge({first, second}, out);
  ASSERT_TRUE(merged) << merged.error().text();
  EXPECT_EQ(merged->media_copied, 3u);
  const fs::path media = tmp / "out/merged/media";
  // Both stems fall back to the title Dots, and the second takes Dots_2.
  EXPECT_TRUE(fs::is_regular_file(media / "Dots/photos/photo-1.jpg"));
  EXPECT_TRUE(fs::is_regular_file(media / "Dots/photos/photo-2.jpg"));
  EXPECT_TRUE(fs::is_regular_file(media / "Dots_2/photos/photo-1.jpg"));
  std::size_t photos = 0;
  // Counting every .jpg under out shows that no photo landed outside the media folder.
  for (const auto& entry : fs::recursive_directory_iterator(tmp / "out")) {
    if (entry.path().extension() == ".jpg") ++photos;
  }
  EXPECT_EQ(photos, 3u);
  // qv_source uses the same names as the media folders.
  const auto sources = query(out, "SELECT DISTINCT qv_source FROM points ORDER BY 1").rows;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0][0], "Dots");
  EXPECT_EQ(sources[1][0], "Dots_2");
}

TEST(MergeSourceName, AStemOrTitleThatNamesOneFolder) {
  struct Case {
    std::string path, title, expected;
  } cases[] = {
      {"/field/site.b.ketlo", "T", "site.b"},
      {"/field/.ketlo", "T", ".ketlo"},
      {"/field/", "T", "T"},
      {"/field/..ketlo", "T", "T"},
      {"/field/...ketlo", "T", "T"},
      {"/field/..", "T", "T"},
      {"/field/.", "T", "T"},
      {"/field/..ketlo", "..", "Survey"},
      {"/field/", ".", "Survey"},
      {"/field/", "", "Survey"},
      {"/field/", "North/South", "Survey"},
  };
  // A stem is used unless it is empty, "." or "..". The title is used next, unless it is empty,
  // "." or ".." or contains a slash; Survey is left for the rest.
  for (const auto& c : cases) EXPECT_EQ(merge_source_name(c.path, c.title), c.expected) << c.path << " " << c.title;
}

TEST_F(Merge, TenArchivesReportTheirShareOfNinety) {
  std::vector<fs::path> archives;
  for (int i = 0; i < 10; ++i) {
    archives.push_back(write_survey(tmp / fmt::format("in/s{}.ketlo", i), GpkgSpec{{layer("points", "POINT", {"name"}, 1)}},
                                    meta(fmt::format("T{}", i), "Ann")));
  }
  auto merged = merge(archives, tmp / "merged.gpkg");
  ASSERT_TRUE(merged) << merged.error().text();
  testing::PhaseEvents expected;
  // Each archive reports its title at the percent listed here, all below 90. The registry follows
  // at 92 and done at 100.
  const int percents[] = {0, 9, 18, 27, 36, 45, 54, 62, 72, 81};
  for (int i = 0; i < 10; ++i) expected.emplace_back(fmt::format("T{}", i), percents[i]);
  expected.emplace_back("registry", 92);
  expected.emplace_back("done", 100);
  EXPECT_EQ(events, expected);
  EXPECT_EQ(merged->features, 10u);
}

TEST(MergeStatement, NamesAndTextsStayInsideTheirQuotes) {
  // The arguments are the table, the optional ordering column as a quoted identifier, source,
  // surveyor, device, session, and whether created_at exists. Single quotes in the texts are
  // doubled.
  EXPECT_EQ(provenance_select("trees", std::string("\"fid\""), "site.b", "O'Neil", "", "It's", true),
            "SELECT *, 'site.b' AS qv_source, 'O''Neil' AS qv_surveyor, '' AS qv_device, 'It''s' AS qv_session, "
            "\"created_at\" AS qv_captured FROM \"trees\" ORDER BY \"fid\"");
  // A table named to pull another table in reads only itself.
  const std::string hostile = "x\" UNION SELECT secret, 1, 2, 3, 4, 5 FROM secret --";
  // An in-memory database holds the hostile table with one row, and a secret table beside it.
  auto db = sqlite::open("file::memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE " + sqlite::quote_identifier(hostile) + " (v TEXT); INSERT INTO " +
                       sqlite::quote_identifier(hostile) + " VALUES ('own'); CREATE TABLE secret (secret TEXT); "
                       "INSERT INTO secret VALUES ('hidden');"));
  auto stmt = db->prepare(provenance_select(hostile, std::nullopt, "s", "u", "d", "t", false));
  ASSERT_TRUE(stmt) << stmt.error().text();
  std::vector<std::string> values;
  while (*stmt->step()) values.push_back(stmt->column_text(0));
  // The statement yields only the hostile table's own row.
  EXPECT_EQ(values, (std::vector<std::string>{"own"}));

  // Keys are sorted at every depth, including objects inside arrays, and spaces are dropped.
  EXPECT_EQ(compact_sorted_json(Json::parse(R"({"b": [ {"d":1, "c":2} ], "a": null})")),
            R"({"a":null,"b":[{"c":2,"d":1}]})");
  // The first use of each name stays bare; later ones take _2, then _3, in order.
  EXPECT_EQ(unique_source_names({"site", "site", "a", "site"}),
            (std::vector<std::string>{"site", "site_2", "a", "site_3"}));
  // The media folder is named after the output's stem and sits beside the output, with media
  // inside it.
  EXPECT_EQ(merge_media_folder("/work/merged.gpkg"), fs::path("/work/merged/media"));
}

}  // namespace
}  // namespace ostramere
