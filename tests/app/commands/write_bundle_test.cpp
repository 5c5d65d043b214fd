/*
 * Builds bundles through the `write_bundle` command and checks the resulting zip archives from
 * outside. A Python zipfile script lists each entry's name, date, method, size and SHA-256, and
 * `verify_bundle`, `read_bundle_text` and `extract_bundle_entry` read the archives back. The
 * fixture points XDG_CACHE_HOME at its temp folder and grants only the output folder, so each
 * input a test uses is allowed by that test one file at a time. `RecordedProgress` keeps every
 * convert:progress step as (phase, percent) and can run a hook first, which lets a test act in the
 * middle of a build. After each build, success or failure, `no_leftovers` asserts that no
 * `.partial` file remains in the output and no `build-` entry remains in the cache.
 */
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>

#include "app/ipc/events.h"
#include "app/services/paths.h"
#include "core/bundle/bundle_inspect.h"
#include "tests/support/archive_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/process.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

// Progress of every job, as (phase, percent); `on_phase` runs before a phase
// is recorded, on the building thread.
struct RecordedProgress : EventSink {
  // Guards `steps`. The hook runs before this lock is taken, so a hook that removes files does it
  // without holding the lock.
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> steps;
  std::function<void(const std::string&)> on_phase;
  bool emit(const std::string& event, const std::string& payload) override {
    // Events other than conversion progress are ignored.
    if (event != "convert:progress") return true;
    Json p = Json::parse(payload);
    if (on_phase) on_phase(p["phase"].get<std::string>());
    std::lock_guard lock(mutex);
    steps.emplace_back(p["phase"].get<std::string>(), p["percent"].get<int>());
    return true;
  }
};

// Entries as Python's zipfile reads them: name, date, method, size, SHA-256.
Json python_entries(const fs::path& zip) {
  // `infolist` follows the archive's central directory, so the list is in the order the bundle
  // wrote its entries. `stored` is true for compress_type 0, which means the entry is not
  // compressed.
  static const char* kScript = R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([{"name": i.filename, "date": list(i.date_time), "stored": i.compress_type == 0,
                       "size": i.file_size, "sha256": hashlib.sha256(z.read(i)).hexdigest()}
                      for i in z.infolist()]))
)";
  auto run = testing::run_program("/usr/bin/python3", {"-c", kScript, zip.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // On failure the expectation above prints stderr, and an empty array then makes the later size
  // checks fail instead of throwing on a parse of empty output.
  return run.exit_code == 0 ? Json::parse(run.out) : Json::array();
}

// Collects every path under `folder` whose file name contains `needle`. When `folder` is missing
// the iterator starts at its end through `ec`, so the list is empty instead of an exception being
// thrown; this matters for the cache folder, which SetUp does not create.
std::vector<std::string> leftovers(const fs::path& folder, const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.path().filename().string().find(needle) != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

// One field definition object for a layer's `fields` list; `order` is the position the plan asks
// for.
Json field(const std::string& id, const std::string& type, const std::string& label, std::uint32_t order) {
  return Json{{"id", id}, {"type", type}, {"label", label}, {"order", order}};
}

struct WriteBundleTest : ::testing::Test {
  testing::TempDir tmp;
  // Declared before `app`, so it is initialised first and can be handed to `make_app` as the app's
  // sink.
  std::shared_ptr<RecordedProgress> progress = std::make_shared<RecordedProgress>();
  App app = testing::make_app(progress);
  fs::path out_dir, in_dir;

  // Points the cache at the temp folder before any build, so that `no_leftovers` can search it.
  // Only the output folder is granted; inputs under `in_dir` must each be allowed on their own.
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    out_dir = tmp / "out";
    in_dir = tmp / "in";
    fs::create_directories(out_dir);
    fs::create_directories(in_dir);
    allow_dir(app->state, out_dir);
  }
  // Clears the process-wide variable again, since each test sets its own.
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // Writes a one-tile MBTiles with untidy metadata (a signed min zoom, a padded max zoom) and
  // grants it for reading. The first test shows how each value reads back.
  fs::path mbtiles(const std::string& name) {
    fs::path path = in_dir / name;
    testing::write_mbtiles(path, {true,
                                  {{"name", "site"},
                                   {"format", "jpeg"},
                                   {"minzoom", "+3"},
                                   {"maxzoom", " 9"},
                                   {"bounds", "-10.5,40,5,51.25"}},
                                  {testing::FixtureTile{0, 0, 0, "tile"}}});
    allow_file(app->state, path, Grant::Read);
    return path;
  }
  // Wraps the plan and job id into the command's arguments. Tests that build one after another can
  // reuse the default `j1`.
  testing::CallResult build(const Json& plan, const std::string& job = "j1") {
    return call(app, "write_bundle", json::write(Json{{"jobId", job}, {"plan", plan}}));
  }
  // Searches both places a failed or finished build could leave work behind: partial archives in
  // the output, and build folders in the cache.
  std::vector<std::string> no_leftovers() {
    auto found = leftovers(out_dir, ".partial");
    for (auto& f : leftovers(tmp / "cache", "build-")) found.push_back(f);
    return found;
  }
};

TEST_F(WriteBundleTest, BuildsABundleThatAnIndependentReaderFindsWhole) {
  // An upper-case file name; its archive entry still comes out lower-case, as
  // `basemaps/site.mbtiles`.
  const fs::path site = mbtiles("SITE.MBTILES");
  const fs::path out = out_dir / "site.ketlo";
  // The last point, 0.00001, checks how small numbers are written back. The properties are out of
  // byte order so that the key sorting can be seen.
  Json zone = Json::parse(
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Zone A","b":1,"a":2},
          "geometry":{"type":"Polygon","coordinates":[[[10,50],[11,50],[11,51],[0.00001,50]]]}}]})");
  // A blank description, a zoom of 1e16, layer orders 7 and 0, two forms whose names differ only
  // in case and spacing, and a geofence `Empty` with no features. Each is checked below.
  Json plan = {
      {"out_path", out.string()},
      {"title", "Site survey"},
      {"description", "  "},
      {"view", {{"zoom", 1e16}}},
      {"basemaps", Json::array({{{"source_path", site.string()}, {"name", "Site"}, {"convert", nullptr}}})},
      {"layers", Json::array({{{"order", 7},
                               {"definition",
                                {{"name", "Trees"},
                                 {"table_slug", "trees"},
                                 {"geometry", "point"},
                                 {"fields", Json::array({field("b", "N", "B", 1), field("a", "T", "A", 0)})}}}},
                              {{"order", 0},
                               {"definition",
                                {{"name", "Plots"}, {"table_slug", "plots"}, {"geometry", "polygon"}}}}})},
      {"forms", Json::array({{{"name", "Census"}, {"csv", "q1,T,Question one"}},
                             {{"name", " census "}, {"csv", "# form: Other\nq2,N,How many"}}})},
      {"geofences", Json::array({{{"name", "Zone A"}, {"features", zone}}, {{"name", "Empty"}}})},
  };
  auto r = build(plan);
  ASSERT_TRUE(r.ok) << r.body;
  Json reply = Json::parse(r.body);
  std::vector<std::string> keys;
  for (auto& [k, v] : reply.items()) keys.push_back(k);
  // The reply keys keep this fixed order; they are not sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "size", "entries", "manifest"}));
  EXPECT_EQ(reply["path"], out.string());
  EXPECT_EQ(reply["size"], fs::file_size(out));

  // Entries come in plan order by kind: basemaps, layers, forms, geofences, then the manifest
  // last. The empty geofence gets no file, and the second `census` form becomes `census-2`.
  const std::vector<std::string> names = {"basemaps/site.mbtiles", "layers/trees.csv",  "layers/plots.csv",
                                          "forms/census.csv",      "forms/census-2.csv", "geofences/zone-a.geojson",
                                          "manifest.json"};
  std::vector<std::pair<std::string, int>> expected = {
      {"basemap", 0}, {"geofence Zone A", 22}, {"geofence Empty", 45}, {"bundle", 90}};
  // Writing spreads 90..100 over the 7 entries as 90 + 10·i/7 rounded down. For example, i = 3
  // gives 90 + 4.28 = 94, and i = 6 gives 98.
  const int writing[] = {90, 91, 92, 94, 95, 97, 98};
  for (std::size_t i = 0; i < names.size(); ++i) expected.emplace_back("writing " + names[i], writing[i]);
  expected.emplace_back("writing done", 100);
  EXPECT_EQ(progress->steps, expected);

  Json entries = python_entries(out);
  ASSERT_EQ(entries.size(), names.size());
  const Json& manifest = reply["manifest"];
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Json& e = entries[i];
    EXPECT_EQ(e["name"], names[i]);
    // Every entry carries the zip format's earliest date, 1980-01-01 00:00:00, whatever the time
    // of the build.
    EXPECT_EQ(e["date"], Json::array({1980, 1, 1, 0, 0, 0}));
    // Only the MBTiles basemap is stored uncompressed; every other entry here is compressed.
    EXPECT_EQ(e["stored"], i == 0) << names[i];
    // The reply lists the entries in archive order, with their uncompressed sizes.
    EXPECT_EQ(reply["entries"][i], (Json{{"entry", names[i]}, {"size", e["size"]}}));
    if (names[i] == "manifest.json") continue;
    // Each manifest record must match the archive's own SHA-256 and size for that entry. The
    // manifest is the only entry that does not list itself.
    EXPECT_EQ(manifest["files"][names[i]], (Json{{"sha256", e["sha256"]}, {"size", e["size"]}})) << names[i];
  }
  EXPECT_FALSE(manifest["files"].contains("manifest.json"));
  EXPECT_EQ(entries[0]["size"], fs::file_size(site));

  EXPECT_EQ(manifest["format"], "ketlo-bundle");
  EXPECT_EQ(manifest["min_app_version"], "0.9.0");
  // The all-space description is left out entirely. A non-blank one is kept, as the empty-plan
  // test shows.
  EXPECT_FALSE(manifest.contains("description"));
  EXPECT_TRUE(std::regex_match(manifest["created"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // The metadata reads back as follows: format jpeg becomes jpg, the signed `+3` becomes 3, the
  // padded ` 9` becomes 0, and the bounds string west,south,east,north becomes named edges.
  EXPECT_EQ(manifest["basemaps"][0],
            (Json{{"file", "basemaps/site.mbtiles"}, {"name", "Site"}, {"format", "jpg"},
                  {"bounds", {{"north", 51.25}, {"south", 40}, {"east", 5}, {"west", -10.5}}},
                  {"min_zoom", 3}, {"max_zoom", 0}, {"opacity", 1.0}, {"order", 0}}));
  // Trees keeps its given order 7, while Plots, given 0, comes out as 1.
  const Json& trees = manifest["layers"][0];
  EXPECT_EQ(trees["order"], 7);
  EXPECT_EQ(manifest["layers"][1]["order"], 1);
  std::vector<std::pair<std::string, int>> fields;
  for (const auto& f : trees["definition"]["fields"]) fields.emplace_back(f["id"], f["order"]);
  // The fields are renumbered from 0. `name` and `description` come first, then the plan's fields
  // by their own order, so `a` (0) comes before `b` (1).
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, int>>{{"name", 0}, {"description", 1}, {"a", 2}, {"b", 3}}));
  // Form names stay exactly as given; only the file names are slugged and numbered.
  EXPECT_EQ(manifest["forms"], Json::parse(R"([{"file":"forms/census.csv","name":"Census"},
                                                {"file":"forms/census-2.csv","name":" census "}])"));
  EXPECT_EQ(manifest["geofences"], Json::parse(R"([{"file":"geofences/zone-a.geojson","name":"Zone A"}])"));

  // The drawn group as the plan held it: compact, keys in byte order.
  auto read = [&](const std::string& entry) {
    auto r = call(app, "read_bundle_text", json::write(Json{{"path", out.string()}, {"entry", entry}}));
    EXPECT_TRUE(r.ok) << r.body;
    return Json::parse(r.body).get<std::string>();
  };
  // Numbers as the program writes them everywhere: 0.00001, and an exponent
  // with its sign in the manifest and in the command's answer.
  EXPECT_EQ(read("geofences/zone-a.geojson"),
            R"({"features":[{"geometry":{"coordinates":[[[10,50],[11,50],[11,51],[0.00001,50]]],"type":"Polygon"},)"
            R"("properties":{"a":2,"b":1,"name":"Zone A"},"type":"Feature"}],"type":"FeatureCollection"})");
  // The stored manifest is pretty-printed with two-space indents, while the command's reply is
  // compact.
  EXPECT_NE(read("manifest.json").find("\n  \"view\": {\n    \"zoom\": 1e+16\n  },"), std::string::npos);
  EXPECT_NE(r.body.find(R"("view":{"zoom":1e+16})"), std::string::npos) << r.body;
  EXPECT_NE(read("forms/census-2.csv").find("census"), std::string::npos);

  // `verify_bundle` rereads the archive against its manifest; `mismatch` says what differs when
  // `ok` is false.
  auto verified = bundle::verify_bundle(out.string());
  ASSERT_TRUE(verified) << verified.error().text();
  EXPECT_TRUE(verified->ok) << verified->mismatch.value_or("");
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

TEST_F(WriteBundleTest, AnEmptyPlanHoldsOnlyItsManifest) {
  const fs::path out = out_dir / "deep" / "empty";  // no extension; the folder is made
  auto r = build({{"out_path", out.string()}, {"title", "t"}, {"min_app_version", " 1.2 "}, {"description", "d"}});
  ASSERT_TRUE(r.ok) << r.body;
  // With no basemaps or geofences, the bundle phase starts at 90 and writing covers only the
  // manifest.
  const std::vector<std::pair<std::string, int>> expected = {
      {"bundle", 90}, {"writing manifest.json", 90}, {"writing done", 100}};
  EXPECT_EQ(progress->steps, expected);
  Json reply = Json::parse(r.body);
  EXPECT_EQ(reply["manifest"]["files"], Json::object());
  // The plan's version is kept as given, spaces and all, where the first test got `0.9.0`.
  EXPECT_EQ(reply["manifest"]["min_app_version"], " 1.2 ");
  EXPECT_EQ(reply["manifest"]["description"], "d");
  Json entries = python_entries(out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["name"], "manifest.json");
  EXPECT_EQ(reply["entries"], (Json::array({{{"entry", "manifest.json"}, {"size", entries[0]["size"]}}})));
}

TEST_F(WriteBundleTest, RefusalsComeBeforeAnyEventOrFile) {
  const fs::path out = out_dir / "keep.ketlo";
  { std::ofstream(out) << "old"; }
  const std::string refused = " was not chosen through a dialog; Ostramere only opens and writes what you picked";
  const fs::path stray = tmp / "stray.mbtiles";
  testing::write_mbtiles(stray, {});
  const fs::path site = mbtiles("site.mbtiles");
  // In order, the cases are: an output outside any grant; a second basemap that is not granted
  // while the first is; an output equal to an input; a form refused at its second line; and a form
  // name holding a line break.
  struct Case {
    Json plan;
    std::string error;
  } cases[] = {
      {{{"out_path", (tmp / "elsewhere.ketlo").string()}, {"title", "t"}},
       (tmp / "elsewhere.ketlo").string() + refused},
      {{{"out_path", out.string()},
        {"title", "t"},
        {"basemaps", Json::array({{{"source_path", site.string()}, {"name", "a"}},
                                  {{"source_path", stray.string()}, {"name", "b"}}})}},
       stray.string() + refused},
      {{{"out_path", site.string()},
        {"title", "t"},
        {"basemaps", Json::array({{{"source_path", site.string()}, {"name", "a"}}})}},
       "Output must differ from the input file"},
      {{{"out_path", out.string()},
        {"title", "t"},
        {"basemaps", Json::array({{{"source_path", site.string()}, {"name", "a"}}})},
        {"forms", Json::array({{{"name", "Bad"}, {"csv", "# form: Bad\nx,Q,X"}}})}},
       "Form \"Bad\":\nLine 2: "},
      {{{"out_path", out.string()},
        {"title", "t"},
        {"forms", Json::array({{{"name", "Two\nlines"}, {"csv", "x,T,X"}}})}},
       "Form \"Two\nlines\":\nA value may not contain a tab or a line break."},
  };
  // Granted read-write so the third case gets past the permission check on its output and reaches
  // the check that input and output differ.
  allow_file(app->state, site, Grant::ReadWrite);
  for (const auto& c : cases) {
    auto r = build(c.plan);
    EXPECT_FALSE(r.ok);
    // Only prefixes are compared, because some messages go on with detail that is not fixed.
    EXPECT_EQ(r.body.substr(0, c.error.size()), c.error);
  }
  // No case emits a single progress step, so all of these checks run before the first phase.
  EXPECT_EQ(progress->steps.size(), 0u);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

TEST_F(WriteBundleTest, ARasterIsTiledIntoItsBasemapAndMosaicInputsAreChecked) {
  const fs::path tif = testing::write_geotiff(in_dir / "site.tif", testing::zoom16_spec(64, 64, 3));
  // Written outside the input folder and never granted, so a mosaic that names it has to be
  // refused.
  const fs::path other = testing::write_geotiff(tmp / "other.tif", testing::zoom16_spec(64, 64, 3));
  allow_file(app->state, tif, Grant::Read);
  const fs::path out = out_dir / "raster.ketlo";
  Json convert = {{"input_path", ""}, {"output_path", ""}, {"format", "png"}, {"min_zoom", 15}, {"max_zoom", 16}};
  Json mosaic = convert;
  mosaic["inputs"] = Json::array({tif.string(), other.string()});
  auto refused = build({{"out_path", out.string()},
                        {"title", "t"},
                        {"basemaps", Json::array({{{"source_path", tif.string()}, {"name", "M"}, {"convert", mosaic}}})}});
  // The refusal names the first mosaic input that is not granted, even though the basemap's own
  // source is granted.
  EXPECT_EQ(refused.body,
            other.string() + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  auto untiled = build({{"out_path", out.string()},
                        {"title", "t"},
                        {"basemaps", Json::array({{{"source_path", tif.string()}, {"name", "Raw"}}})}});
  // A raster given without `convert` is refused; only an MBTiles can go in unconverted.
  EXPECT_EQ(untiled.body, "Raw: no conversion options for a raster that is not an MBTiles");
  // Drops whatever the refused builds recorded, so the checks below see only the next build.
  progress->steps.clear();

  auto r = build({{"out_path", out.string()},
                  {"title", "t"},
                  {"basemaps", Json::array({{{"source_path", tif.string()}, {"name", "Site"}, {"convert", convert}}})},
                  {"geofences", Json::array({{{"name", "Later"}}})}});
  ASSERT_TRUE(r.ok) << r.body;
  const Json manifest = Json::parse(r.body)["manifest"];
  EXPECT_EQ(manifest["basemaps"][0]["file"], "basemaps/site.mbtiles");
  EXPECT_EQ(manifest["basemaps"][0]["format"], "png");
  EXPECT_EQ(manifest["basemaps"][0]["max_zoom"], 16);
  // T = 3: the basemap's slot is 0..30, its tiling reported inside it.
  int tiling = 0;
  for (const auto& [phase, percent] : progress->steps) {
    if (phase != "basemap Site") continue;
    ++tiling;
    EXPECT_LE(percent, 30);
  }
  EXPECT_GT(tiling, 0);
  // The plain `basemap` phase at 0 still comes first, before tiling reports inside its slot.
  EXPECT_EQ(progress->steps.front(), (std::pair<std::string, int>{"basemap", 0}));
  auto verified = bundle::verify_bundle(out.string());
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->ok);
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

TEST_F(WriteBundleTest, ATextIdColumnStopsTheDatasetWithGdalsMessage) {
  // The phones read the FID column "id"; a text column of that name cannot be it.
  const fs::path geojson = tmp.write("in/wells.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":"w-1"},"geometry":{"type":"Point","coordinates":[10.5,50.5]}}]})");
  // A GeoPackage with its index is read where it lies, its text column kept.
  const fs::path wells = in_dir / "wells.gpkg";
  // ogr2ogr turns the GeoJSON into a GeoPackage in which the `id` property stays a text column.
  auto made = testing::run_program("/usr/bin/ogr2ogr", {"-f", "GPKG", wells.string(), geojson.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  allow_file(app->state, wells, Grant::Read);
  // Opening gives a session id and table names that a plan can refer to.
  auto opened = call(app, "open_vector_layers", json::write(Json{{"path", wells.string()}}));
  ASSERT_TRUE(opened.ok) << opened.body;
  Json info = Json::parse(opened.body);
  const std::string table = info["layers"][0]["table"];
  auto r = build({{"out_path", (out_dir / "wells.ketlo").string()},
                  {"title", "t"},
                  {"datasets", Json::array({{{"session_id", info["id"]}, {"table", table}, {"name", "Wells"}}})}});
  ASSERT_FALSE(r.ok);
  // The expected prefix is the source name, a › separator and the table. GDAL's own text follows
  // it and is only checked to be non-empty.
  const std::string prefix = info["name"].get<std::string>() + " \u203a " + table + ": ";
  EXPECT_EQ(r.body.substr(0, prefix.size()), prefix) << r.body;
  EXPECT_GT(r.body.size(), prefix.size());
  // A dataset that fails leaves no archive at the output.
  EXPECT_FALSE(fs::exists(out_dir / "wells.ketlo"));
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

TEST_F(WriteBundleTest, TwoBuildsToOneOutputBothFinishWhole) {
  const fs::path site = mbtiles("site.mbtiles");
  const fs::path out = out_dir / "same.ketlo";
  Json plan = {{"out_path", out.string()},
               {"title", "t"},
               {"basemaps", Json::array({{{"source_path", site.string()}, {"name", "Site"}}})}};
  testing::CallResult results[2];
  // Two jobs write to the same output at once. Both must succeed, and the file left behind must
  // still verify with nothing partial remaining.
  std::thread first([&] { results[0] = build(plan, "a"); });
  std::thread second([&] { results[1] = build(plan, "b"); });
  first.join();
  second.join();
  EXPECT_TRUE(results[0].ok) << results[0].body;
  EXPECT_TRUE(results[1].ok) << results[1].body;
  auto verified = bundle::verify_bundle(out.string());
  ASSERT_TRUE(verified) << verified.error().text();
  EXPECT_TRUE(verified->ok);
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

TEST_F(WriteBundleTest, ASourceGoneBeforeTheArchiveFailsNamingIt) {
  const fs::path site = mbtiles("site.mbtiles");
  const fs::path out = out_dir / "gone.ketlo";
  // The source is deleted just as the archiving phase begins, after every check has passed, so the
  // failure can only come from reading it while archiving.
  progress->on_phase = [&](const std::string& phase) {
    if (phase == "bundle") fs::remove(site);
  };
  const Json plan = {{"out_path", out.string()},
                     {"title", "t"},
                     {"basemaps", Json::array({{{"source_path", site.string()}, {"name", "Site"}}})}};
  auto r = build(plan);
  EXPECT_FALSE(r.ok);
  // The error is the path followed by the system's text for a missing file.
  EXPECT_EQ(r.body, site.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});

  // Bound for folders still to be made, it leaves none of them.
  mbtiles("site.mbtiles");
  Json nested = plan;
  nested["out_path"] = (out_dir / "new" / "deeper" / "gone.ketlo").string();
  r = build(nested, "j-nested");
  EXPECT_EQ(r.body, site.string() + ": No such file or directory");
  // The folders this build would have made for its output are gone again after the failure.
  EXPECT_FALSE(fs::exists(out_dir / "new"));
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});

  // An earlier bundle at the output stays byte for byte.
  tmp.write("out/gone.ketlo", "an earlier bundle");
  mbtiles("site.mbtiles");
  r = build(plan, "j2");
  EXPECT_EQ(r.body, site.string() + ": No such file or directory");
  EXPECT_EQ(testing::read_all(out), "an earlier bundle");
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

TEST_F(WriteBundleTest, TablesBecomeClippedDatasetsAndPhoneFeatures) {
  // Two points, one inside the cutline square and one far outside it, and a blank label to show
  // how names fall back.
  const fs::path places = tmp.write("in/places.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"label":"Gate"},"geometry":{"type":"Point","coordinates":[10.5,50.5]}},
{"type":"Feature","properties":{"label":"  "},"geometry":{"type":"Point","coordinates":[20,60]}}]})");
  const fs::path routes = tmp.write("in/routes.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[10,50],[11,51]]}}]})");
  auto open = [&](const fs::path& file) {
    allow_file(app->state, file, Grant::Read);
    auto r = call(app, "open_vector_layers", json::write(Json{{"path", file.string()}}));
    EXPECT_TRUE(r.ok) << r.body;
    Json info = Json::parse(r.body);
    return std::pair<std::string, std::string>(info["id"], info["layers"][0]["table"]);
  };
  auto [places_id, places_table] = open(places);
  auto [routes_id, routes_table] = open(routes);
  const fs::path out = out_dir / "tables.ketlo";
  // The cutline clips datasets only: Places keeps one of its two points, while the geofences made
  // from the same table keep both.
  Json plan = {
      {"out_path", out.string()},
      {"title", "t"},
      {"cutline", Json::parse(R"({"type":"Polygon","coordinates":[[[10,50],[11,50],[11,51],[10,51],[10,50]]]})")},
      {"datasets", Json::array({{{"session_id", places_id}, {"table", places_table}, {"name", "Places"}}})},
      {"geofences", Json::array({{{"name", "Gates"},
                                  {"from", {{"session_id", places_id}, {"table", places_table}, {"name_field", "label"}}}}})},
      {"destinations", Json::array({{{"name", "Route"}, {"from", {{"session_id", routes_id}, {"table", routes_table}}}}})},
  };
  auto r = build(plan);
  ASSERT_TRUE(r.ok) << r.body;
  Json manifest = Json::parse(r.body)["manifest"];
  const Json& dataset = manifest["datasets"][0];
  EXPECT_EQ(dataset["file"], "datasets/places.gpkg");
  EXPECT_EQ(dataset["geometry_type"], "point");
  EXPECT_EQ(dataset["feature_count"], 1);

  // The GeoPackage as GDAL reads it back.
  auto extracted = call(app, "extract_bundle_entry",
                        json::write(Json{{"path", out.string()}, {"entry", "datasets/places.gpkg"}}));
  ASSERT_TRUE(extracted.ok) << extracted.body;
  // The extract command answers with a path on disk as a JSON string, which GDAL opens.
  GDALDatasetH ds = GDALOpenEx(Json::parse(extracted.body).get<std::string>().c_str(), GDAL_OF_VECTOR, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(GDALDatasetGetLayerCount(ds), 1);
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  EXPECT_EQ(std::string(OGR_L_GetName(layer)), dataset["table"].get<std::string>());
  // The FID column is `id`, which is why the earlier test refuses a text column of that name.
  EXPECT_EQ(std::string(OGR_L_GetFIDColumn(layer)), "id");
  // A dataset reported as `point` is stored as MultiPoint.
  EXPECT_EQ(OGR_GT_Flatten(OGR_L_GetGeomType(layer)), wkbMultiPoint);
  OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
  ASSERT_NE(srs, nullptr);
  EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "4326");
  // TRUE makes GDAL count the features even where counting is slow.
  EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), 1);
  GDALClose(ds);

  auto read = [&](const std::string& entry) {
    auto r = call(app, "read_bundle_text", json::write(Json{{"path", out.string()}, {"entry", entry}}));
    EXPECT_TRUE(r.ok) << r.body;
    // The reply is a JSON string that holds the entry's JSON text, so it is parsed twice.
    return Json::parse(Json::parse(r.body).get<std::string>());
  };
  // A version-4 UUID: the version digit is 4 and the variant digit is 8, 9, a or b.
  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  Json gates = read("geofences/gates.geojson")["features"];
  ASSERT_EQ(gates.size(), 2u);
  std::vector<std::string> names;
  for (const auto& g : gates) {
    names.push_back(g["properties"]["name"]);
    // The radius is written with its decimal point, as `50.0`.
    EXPECT_EQ(json::write(g["properties"]["radius"]), "50.0");
    EXPECT_TRUE(std::regex_match(g["properties"]["geofence_id"].get<std::string>(), uuid4));
    // The `label` value goes into `name` and is not copied through as its own property.
    EXPECT_FALSE(g["properties"].contains("label"));
  }
  // The blank label falls back to the group's name and the feature's position: `Gates 2`.
  EXPECT_EQ(names, (std::vector<std::string>{"Gate", "Gates 2"}));
  Json route = read("destinations/route.geojson")["features"][0];
  // The line becomes a point at its first vertex, with its coordinates written as 10.0 and 50.0.
  EXPECT_EQ(json::write(route["geometry"]), R"({"coordinates":[10.0,50.0],"type":"Point"})");
  EXPECT_EQ(route["properties"]["order"], 1);
  EXPECT_EQ(no_leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostramere
