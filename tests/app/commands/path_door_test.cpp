// What every command that takes a path does with a path that the kernel
// would resolve outside the grants although its text lies inside them, with
// a file GDAL reads beside its input that leads outside them, and with an
// output named as a file GDAL reads beside its input.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_fixtures.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::CallResult;

// Every entry beneath a folder with what it holds (a file's size and a hash
// of its bytes, a link's target), so that any write, new name or removal
// shows.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (e.is_symlink()) {
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      const std::string bytes = testing::read_all(e.path());
      out[name] = fmt::format("{} bytes, hash {:x}", bytes.size(), std::hash<std::string>{}(bytes));
    } else {
      out[name] = "folder";
    }
  }
  return out;
}

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string job(const char* key, const Json& value) { return json::write(Json{{"jobId", "p1"}, {key, value}}); }

// The granted folder G holds the same files as the folder outside every
// grant, and a link "lnk" to a folder beneath the outside one.
struct PathDoor : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  fs::path granted, outside;
  std::string session;

  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    granted = tmp / "G";
    outside = tmp / "outside";
    for (const fs::path& folder : {granted, outside}) {
      fs::create_directories(folder / "deep");
      fs::create_directories(folder / "folder");
      testing::write_geotiff(folder / "in.tif");
      testing::VectorLayerSpec parcels{.name = "parcels"};
      parcels.features.push_back({testing::square_wkt(10, 50, 1), {}});
      testing::write_vector_file(folder / "poly.geojson", "GeoJSON", {parcels});
      testing::write_vector_file(folder / "in.gpkg", "GPKG", {parcels});
      testing::write_archive(folder / "survey.ketlo", testing::ArchiveSpec{});
      fs::copy_file(folder / "survey.ketlo", folder / "b.ketlo");
      write_text(folder / "proj.qvrd", "{}");
      write_text(folder / "defs.csv", "id,T,Id");
      write_text(folder / "out.png", "old bytes");
    }
    fs::create_symlink(outside / "deep", granted / "lnk");
    allow_dir(app->state, granted);
    auto opened = call(app, "open_vector_layers", json::write(Json{{"path", (granted / "in.gpkg").string()}}));
    ASSERT_TRUE(opened.ok) << opened.body;
    session = Json::parse(opened.body)["id"].get<std::string>();
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  std::string in(const std::string& name) const { return (granted / name).string(); }
};

std::string link_to(const fs::path& target, const fs::path& link) {
  fs::remove(link);
  fs::create_symlink(target, link);
  return link.string();
}

// Forms of a path whose text lies in G while the kernel opens it outside (or
// not at all); each makes what it needs and answers the text to send.
struct Form {
  const char* label;
  std::function<std::string(const fs::path& granted, const fs::path& outside, const std::string& name)> text;
};
const Form kForms[] = {
    {"a link then ..", [](auto& g, auto&, auto& name) { return (g / "lnk/.." / name).string(); }},
    {"a link as the parent", [](auto& g, auto&, auto& name) { return (g / "lnk" / name).string(); }},
    {"a link to a file", [](auto& g, auto& o, auto& name) { return link_to(o / name, g / ("to-" + name)); }},
    {"a dangling link",
     [](auto& g, auto& o, auto& name) { return link_to(o / ("gone-" + name), g / ("dangling-" + name)); }},
    {".. after a file name", [](auto& g, auto&, auto& name) { return (g / "in.tif/.." / name).string(); }},
};

// A command given one hostile path, the others inside G; `name` is the file
// (or folder) the path names.
struct Use {
  const char* command;
  std::string name;
  std::function<CallResult(PathDoor&, const std::string& path)> call;
};

std::vector<Use> every_use() {
  auto by_path = [](const char* command) {
    return [command](PathDoor& t, const std::string& p) { return call(t.app, command, json::write(Json{{"path", p}})); };
  };
  auto bundle_entry = [](const char* command) {
    return [command](PathDoor& t, const std::string& p) {
      return call(t.app, command, json::write(Json{{"path", p}, {"entry", "metadata.json"}}));
    };
  };
  auto convert = [](const std::string& input, const std::string& output) {
    return Json{{"input", input}, {"output", output}, {"format", "PNG"}};
  };
  auto cog = [](const std::string& input, const std::string& output, Json inputs = nullptr) {
    Json o{{"input_path", input}, {"output_path", output}, {"compression", "deflate"}};
    if (!inputs.is_null()) o["inputs"] = inputs;
    return o;
  };
  auto tiles = [](const std::string& input, const std::string& output, Json inputs = nullptr) {
    Json o{{"input_path", input}, {"output_path", output}, {"format", "png"}, {"min_zoom", 1}, {"max_zoom", 2}};
    if (!inputs.is_null()) o["inputs"] = inputs;
    return o;
  };
  auto combine = [](const std::string& input, const std::string& output) {
    return Json{{"options", {{"inputs", {input}}, {"output", output}, {"to_wgs84", false}}}};
  };
  auto plan = [](const std::string& source, const std::string& output) {
    return Json{{"out_path", output},
                {"title", "t"},
                {"basemaps", Json::array({{{"source_path", source}, {"name", "b"}, {"convert", nullptr}}})}};
  };
  using T = PathDoor;
  using S = const std::string&;
  return {
      // Inputs.
      {"open_backup", "survey.ketlo", by_path("open_backup")},
      {"merge_preview", "survey.ketlo",
       [](T& t, S p) { return call(t.app, "merge_preview", json::write(Json{{"sources", {p}}})); }},
      {"merge_surveys", "survey.ketlo",
       [](T& t, S p) { return call(t.app, "merge_surveys", job("request", {{"sources", {p}}, {"out_path", t.in("m.gpkg")}})); }},
      {"open_raster", "in.tif", by_path("open_raster")},
      {"inspect_raster", "in.tif", by_path("inspect_raster")},
      {"inspect_vector", "poly.geojson", by_path("inspect_vector")},
      {"inspect_file", "in.tif", by_path("inspect_file")},
      {"open_vector_layers", "poly.geojson", by_path("open_vector_layers")},
      {"read_polygons", "poly.geojson", by_path("read_polygons")},
      {"convert_file", "in.tif",
       [=](T& t, S p) { return call(t.app, "convert_file", job("request", convert(p, t.in("new.png")))); }},
      {"combine_vectors", "poly.geojson",
       [=](T& t, S p) { return call(t.app, "combine_vectors", json::write(combine(p, t.in("c.gpkg")))); }},
      {"export_cog", "in.tif", [=](T& t, S p) { return call(t.app, "export_cog", job("options", cog(p, t.in("c.tif")))); }},
      {"export_cog (mosaic)", "in.tif",
       [=](T& t, S p) {
         return call(t.app, "export_cog", job("options", cog(t.in("in.tif"), t.in("c.tif"), {t.in("in.tif"), p})));
       }},
      {"convert_raster", "in.tif",
       [=](T& t, S p) { return call(t.app, "convert_raster", job("options", tiles(p, t.in("t.mbtiles")))); }},
      {"convert_raster (mosaic)", "in.tif",
       [=](T& t, S p) {
         return call(t.app, "convert_raster",
                     job("options", tiles(t.in("in.tif"), t.in("t.mbtiles"), {t.in("in.tif"), p})));
       }},
      {"write_bundle", "in.tif",
       [=](T& t, S p) { return call(t.app, "write_bundle", job("plan", plan(p, t.in("new.ketlo")))); }},
      {"inspect_bundle", "b.ketlo", by_path("inspect_bundle")},
      {"verify_bundle", "b.ketlo", by_path("verify_bundle")},
      {"read_bundle_text", "b.ketlo", bundle_entry("read_bundle_text")},
      {"extract_bundle_entry", "b.ketlo", bundle_entry("extract_bundle_entry")},
      {"read_text_file", "proj.qvrd", by_path("read_text_file")},
      {"read_definition_text", "defs.csv", by_path("read_definition_text")},
      {"file_exists", "in.tif", by_path("file_exists")},
      // Outputs.
      {"save_file", "out.png",
       [](T& t, S p) { return testing::call_raw(t.app, "save_file", "new bytes", {{"x-path", percent_encoded(p)}}); }},
      {"convert_file", "out.png",
       [=](T& t, S p) { return call(t.app, "convert_file", job("request", convert(t.in("in.tif"), p))); }},
      {"combine_vectors", "out.gpkg",
       [=](T& t, S p) { return call(t.app, "combine_vectors", json::write(combine(t.in("poly.geojson"), p))); }},
      {"clip_vector_layers", "out.gpkg",
       [](T& t, S p) {
         Json sources = Json::array({Json{{"id", t.session}, {"tables", {"parcels"}}}});
         return call(t.app, "clip_vector_layers", job("options", {{"sources", sources}, {"output", p}}));
       }},
      {"export_cog", "out.tif",
       [=](T& t, S p) { return call(t.app, "export_cog", job("options", cog(t.in("in.tif"), p))); }},
      {"convert_raster", "out.mbtiles",
       [=](T& t, S p) { return call(t.app, "convert_raster", job("options", tiles(t.in("in.tif"), p))); }},
      {"merge_surveys", "out.gpkg",
       [](T& t, S p) {
         return call(t.app, "merge_surveys", job("request", {{"sources", {t.in("survey.ketlo")}}, {"out_path", p}}));
       }},
      {"handoff_survey", "folder",
       [](T& t, S p) {
         return call(t.app, "handoff_survey",
                     job("request", {{"backup_id", "none"}, {"output", p}, {"shapefile", false}, {"geojson", true},
                                     {"csv", false}, {"gpkg", false}, {"photos", false}}));
       }},
      {"write_bundle", "out.ketlo",
       [=](T& t, S p) { return call(t.app, "write_bundle", job("plan", plan(t.in("in.tif"), p))); }},
      {"set_data_folder", "folder",
       [](T& t, S p) { return call(t.app, "set_data_folder", json::write(Json{{"path", p}})); }},
      {"download_dataset", "folder",
       [](T& t, S p) {
         return call(t.app, "download_dataset",
                     json::write(Json{{"jobId", "p1"}, {"url", "http://127.0.0.1:9/x.geojson"}, {"kind", "vector"},
                                      {"root", p}}));
       }},
  };
}

// Each form through each command: refused with a sentence that begins with
// the text as the page sent it (file_exists answers false), and nothing
// outside the grants is read into the answer, written or created.
TEST_F(PathDoor, NoCommandFollowsALinkOutOfItsGrant) {
  const auto before = snapshot(outside);
  for (const auto& use : every_use()) {
    for (const auto& form : kForms) {
      const std::string path = form.text(granted, outside, use.name);
      const CallResult r = use.call(*this, path);
      const std::string where = fmt::format("{} with {}: {}", use.command, form.label, path);
      if (std::string(use.command) == "file_exists") {
        EXPECT_TRUE(r.ok && r.body == "false") << where << " answered " << r.body;
      } else {
        EXPECT_FALSE(r.ok) << where << " answered " << r.body;
        EXPECT_TRUE(r.body.starts_with(path)) << where << " answered " << r.body;
      }
    }
  }
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_EQ(*app->state.data_folder.lock(), std::nullopt);
}

// A link that stays inside the grants is followed like the kernel follows
// it, also a dangling one: the output lands where the link leads, and the
// answer names it as the page sent it.
TEST_F(PathDoor, ALinkInsideTheGrantsIsWrittenWhereItLeads) {
  fs::create_directories(granted / "sub/deeper");
  fs::create_symlink(granted / "sub/deeper", granted / "inner");
  fs::create_symlink("sub/made.png", granted / "new-link.png");
  for (const auto& [text, lands] : {std::pair{in("inner/../up.png"), granted / "sub/up.png"},
                                    std::pair{in("new-link.png"), granted / "sub/made.png"}}) {
    auto r = call(app, "convert_file", job("request", {{"input", in("in.tif")}, {"output", text}, {"format", "PNG"}}));
    ASSERT_TRUE(r.ok) << text << ": " << r.body;
    EXPECT_EQ(Json::parse(r.body)["output"], text);
    EXPECT_TRUE(fs::is_regular_file(lands)) << text;
  }
  EXPECT_FALSE(fs::exists(granted / "up.png"));
  EXPECT_TRUE(fs::is_symlink(granted / "new-link.png"));
}

// A file GDAL finds by a dataset's name and reads with it, made a link to
// the same kind of file outside the grants. `dataset` is named as the
// every_use() input of its kind.
struct Neighbour {
  const char* dataset;
  const char* name;
  const char* target;  // in the outside folder
};
const Neighbour kLinkedNeighbours[] = {
    {"in.tif", "in.tif.ovr", "small.tif"},           // the overview low zooms draw from
    {"in.tif", "in.tif.msk", "mask.tif"},            // the mask
    {"in.tif", "in.tif.aux.xml", "secret.aux.xml"},  // metadata shown by the inspectors
    {"in.tif", "in.tfw", "secret.tfw"},              // georeferencing, read for a raster without its own
    {"p.shp", "p.dbf", "secret.dbf"},                // the rows
    {"p.shp", "p.prj", "secret.prj"},                // the coordinate system
};

// Every command that hands a raster or vector input to GDAL, for the kind of
// input `dataset` is; its outputs lie in G.
std::vector<Use> dataset_uses(const std::string& dataset) {
  std::vector<Use> uses;
  const std::string kind = dataset.ends_with(".tif") ? "in.tif" : "poly.geojson";
  for (auto& use : every_use()) {
    // file_exists hands nothing to GDAL; a bundle's raster without conversion
    // options is refused before it is read (its GDAL road is the row below).
    if (use.name != kind || use.command == std::string("file_exists") || use.command == std::string("write_bundle")) {
      continue;
    }
    uses.push_back(std::move(use));
  }
  if (kind == "in.tif") {
    uses.push_back({"write_bundle (converted)", kind, [](PathDoor& t, const std::string& p) {
                      Json convert{{"input_path", ""}, {"output_path", ""}, {"format", "png"}, {"min_zoom", 1},
                                   {"max_zoom", 2}};
                      Json basemaps = Json::array({{{"source_path", p}, {"name", "b"}, {"convert", convert}}});
                      Json plan{{"out_path", t.in("new.ketlo")}, {"title", "t"}, {"basemaps", basemaps}};
                      return call(t.app, "write_bundle", job("plan", plan));
                    }});
  } else {
    uses.push_back({"inspect_file", kind, [](PathDoor& t, const std::string& p) {
                      return call(t.app, "inspect_file", json::write(Json{{"path", p}}));
                    }});
    uses.push_back({"convert_file", kind, [](PathDoor& t, const std::string& p) {
                      return call(t.app, "convert_file",
                                  job("request", {{"input", p}, {"output", t.in("v.geojson")}, {"format", "GeoJSON"}}));
                    }});
  }
  return uses;
}

// The outside folder's files that the links of kLinkedNeighbours lead to.
void write_outside_neighbours(const fs::path& outside) {
  testing::GeoTiffSpec small;
  small.width = small.height = 8;
  testing::write_geotiff(outside / "small.tif", small);
  testing::write_geotiff(outside / "mask.tif");
  write_text(outside / "secret.aux.xml",
             R"(<PAMDataset><Metadata><MDI key="SECRET">outside</MDI></Metadata></PAMDataset>)");
  write_text(outside / "secret.tfw", "2\n0\n0\n-2\n100\n200\n");
  testing::write_shapefile(outside / "secret.shp", false);
}

std::string neighbour_refused(const fs::path& neighbour, const fs::path& dataset) {
  return fmt::format("{} beside {} was not chosen through a dialog; a file GDAL reads with another must be one you "
                     "picked or a plain file beside it",
                     neighbour.string(), dataset.string());
}

// Each neighbour linked out of the grants, through each command that reads
// its dataset: refused with a sentence naming the neighbour and the dataset
// as the page sent it, before anything is written.
TEST_F(PathDoor, NoCommandReadsANeighbourLinkedOutOfItsGrant) {
  write_outside_neighbours(outside);
  testing::GeoTiffSpec bare;
  bare.geotransform = std::nullopt;  // a world file is read only for such a raster
  const fs::path judged = fs::canonical(granted);
  for (const Neighbour& n : kLinkedNeighbours) {
    const fs::path dataset = granted / n.dataset;
    if (std::string(n.name).ends_with(".tfw")) testing::write_geotiff(dataset, bare);
    else if (dataset.extension() == ".tif") testing::write_geotiff(dataset);
    else testing::write_shapefile(dataset, false);
    link_to(outside / n.target, granted / n.name);
    const auto before = snapshot(granted);
    for (const auto& use : dataset_uses(n.dataset)) {
      const CallResult r = use.call(*this, dataset.string());
      EXPECT_FALSE(r.ok) << use.command << " with " << n.name << " answered " << r.body;
      EXPECT_EQ(r.body, neighbour_refused(judged / n.name, dataset)) << use.command << " with " << n.name;
    }
    EXPECT_EQ(snapshot(granted), before) << n.name;
    fs::remove(granted / n.name);
  }
}

// The neighbours of a dataset granted alone (as an open dialog grants it):
// a plain file beside it, a member of its archive, or a link that leads to a
// granted file, is read as GDAL finds it; a link to a file beside it that
// was not picked is not.
TEST_F(PathDoor, NeighboursOfAFileGrantedAlone) {
  const fs::path picked = tmp / "picked";
  fs::create_directories(picked);
  testing::GeoTiffSpec small;
  small.width = small.height = 8;
  testing::write_geotiff(granted / "small.tif", small);
  testing::write_geotiff(picked / "plain.tif");
  testing::write_geotiff(picked / "plain.tif.ovr", small);
  write_text(picked / "plain.tif.aux.xml", R"(<PAMDataset><Metadata><MDI key="K">v</MDI></Metadata></PAMDataset>)");
  testing::write_geotiff(picked / "linked.tif");
  fs::create_symlink(granted / "small.tif", picked / "linked.tif.ovr");
  testing::write_shapefile(picked / "plain.shp", false);
  testing::write_shapefile(picked / "linked.shp", false);
  testing::write_shapefile(granted / "rows.shp", false);
  fs::remove(picked / "linked.dbf");
  fs::create_symlink(granted / "rows.dbf", picked / "linked.dbf");
  testing::write_shapefile(picked / "zipped/z.shp", false);
  std::vector<std::pair<std::string, std::string>> members;
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) {
    members.emplace_back(std::string("z") + ext, testing::read_all(picked / "zipped" / (std::string("z") + ext)));
  }
  testing::write_zip(picked / "z.zip", members);
  for (const char* name : {"plain.tif", "linked.tif", "plain.shp", "linked.shp", "z.zip"}) {
    allow_file(app->state, picked / name, Grant::Read);
  }

  for (const char* name : {"plain.tif", "linked.tif", "plain.shp", "linked.shp", "z.zip"}) {
    const std::string path = (picked / name).string();
    const bool raster = fs::path(name).extension() == ".tif";
    for (const char* command : {raster ? "open_raster" : "open_vector_layers", "inspect_file"}) {
      auto r = call(app, command, json::write(Json{{"path", path}}));
      EXPECT_TRUE(r.ok) << command << " " << name << ": " << r.body;
    }
    const std::string output = in(std::string(name) + (raster ? ".cog.tif" : ".geojson"));
    auto written =
        raster ? call(app, "export_cog",
                      job("options", {{"input_path", path}, {"output_path", output}, {"compression", "deflate"}}))
               : call(app, "convert_file", job("request", {{"input", path}, {"output", output}, {"format", "GeoJSON"}}));
    EXPECT_TRUE(written.ok) << name << ": " << written.body;
  }
  auto view = call(app, "open_raster", json::write(Json{{"path", (picked / "linked.tif").string()}}));
  ASSERT_TRUE(view.ok) << view.body;
  // The world's tile shows the raster eleven pixels wide, drawn from the overview.
  const std::string id = Json::parse(view.body)["id"].get<std::string>();
  EXPECT_EQ(answer_protocol_request(app->state, fmt::format("/rtile/{}/0/0/0", id), {}).status, 200);

  testing::write_geotiff(picked / "unpicked.tif", small);
  fs::remove(picked / "linked.tif.ovr");
  fs::create_symlink("unpicked.tif", picked / "linked.tif.ovr");
  auto r = call(app, "open_raster", json::write(Json{{"path", (picked / "linked.tif").string()}}));
  EXPECT_EQ(r.body, neighbour_refused(fs::canonical(picked) / "linked.tif.ovr", picked / "linked.tif"));
}

// An output named as a file GDAL reads with one of the inputs would change
// that input (its overviews, mask, metadata or georeferencing): refused like
// the input itself, before anything is written.
TEST_F(PathDoor, OutputsNamedAsSidecarsOfTheirInputAreRefused) {
  testing::write_geotiff(granted / "s.tif");
  testing::write_geotiff(granted / "t.tif");
  const auto before = snapshot(granted);
  using Request = std::function<CallResult(const std::string& output)>;
  const std::pair<const char*, Request> commands[] = {
      {"export_cog",
       [&](const std::string& o) {
         return call(app, "export_cog",
                     job("options", {{"input_path", in("s.tif")}, {"output_path", o}, {"compression", "deflate"}}));
       }},
      {"export_cog (clip)",
       [&](const std::string& o) {
         Json cutline = Json::parse(R"({"type":"Polygon","coordinates":[[[1,-1],[5,-1],[5,-5],[1,-1]]]})");
         return call(app, "export_cog",
                     job("options", {{"input_path", in("s.tif")}, {"output_path", o}, {"compression", "deflate"},
                                     {"cutline", cutline}}));
       }},
      {"export_cog (mosaic)",
       [&](const std::string& o) {
         return call(app, "export_cog",
                     job("options", {{"input_path", in("t.tif")}, {"inputs", {in("t.tif"), in("s.tif")}},
                                     {"output_path", o}, {"compression", "deflate"}}));
       }},
      {"convert_raster",
       [&](const std::string& o) {
         return call(app, "convert_raster",
                     job("options", {{"input_path", in("s.tif")}, {"output_path", o}, {"format", "png"},
                                     {"min_zoom", 1}, {"max_zoom", 2}}));
       }},
      {"convert_raster (mosaic)",
       [&](const std::string& o) {
         return call(app, "convert_raster",
                     job("options", {{"input_path", in("t.tif")}, {"inputs", {in("t.tif"), in("s.tif")}},
                                     {"output_path", o}, {"format", "png"}, {"min_zoom", 1}, {"max_zoom", 2}}));
       }},
      {"convert_file",
       [&](const std::string& o) {
         return call(app, "convert_file", job("request", {{"input", in("s.tif")}, {"output", o}, {"format", "GTiff"}}));
       }},
  };
  for (const auto& [command, request] : commands) {
    for (const char* name : {"s.tif.ovr", "s.tif.OVR", "s.tif.msk", "s.tif.aux.xml", "s.tfw", "s.TFW", "s.wld"}) {
      auto r = request(in(name));
      EXPECT_EQ(r.body, "Output must differ from the input file") << command << " to " << name;
    }
  }
  EXPECT_EQ(snapshot(granted), before);
}

// An archive whose central records share one stream is refused at the ZIP
// door (`ZipReader::open`) by every reader of ours, while GDAL's own ZIP
// reader would read it. Every command that hands a KMZ or a ZIP to GDAL
// judges it at that door first and answers the door's sentence, before GDAL
// sees the archive and before anything is written.
TEST_F(PathDoor, EveryCommandJudgesAnArchiveAtTheZipDoor) {
  using testing::RawEntry;
  // A zipped Shapefile whose last record names the rows' stream again.
  testing::write_shapefile(tmp / "zipped" / "z.shp", false);
  std::vector<RawEntry> shapefile;
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) {
    shapefile.push_back({std::string("z") + ext, testing::read_all(tmp / "zipped" / (std::string("z") + ext)), true});
  }
  shapefile.push_back({"copy.dbf", "", false, {}, {}, 2});
  const std::string tif = testing::read_all(granted / "in.tif");
  struct Archive {
    const char* name;
    std::vector<RawEntry> entries;
    const char* kind;  // the every_use() input whose commands read it
    const char* error;
  };
  const Archive archives[] = {
      {"shared.kmz",
       {{"doc.kml", testing::kml_document("here"), true}, {"b.kml", "", false, {}, {}, 0}},
       "poly.geojson",
       "The archive holds two entries whose data overlap: doc.kml and b.kml"},
      {"shared-vector.zip", shapefile, "poly.geojson",
       "The archive holds two entries whose data overlap: z.dbf and copy.dbf"},
      {"shared-raster.zip",
       {{"in.tif", tif}, {"copy.tif", "", false, {}, {}, 0}},
       "in.tif",
       "The archive holds two entries whose data overlap: in.tif and copy.tif"},
  };
  for (const auto& a : archives) testing::write_file(granted / a.name, testing::raw_zip(a.entries));
  const auto before = snapshot(granted);
  // One row for each command and archive.
  struct Row {
    std::string command;
    const Archive* archive;
    std::function<CallResult(PathDoor&, const std::string&)> call;
  };
  std::vector<Row> rows;
  for (const auto& a : archives) {
    for (auto& use : dataset_uses(a.kind)) rows.push_back({use.command, &a, std::move(use.call)});
  }
  ASSERT_GE(rows.size(), 20u);
  for (const auto& row : rows) {
    const CallResult r = row.call(*this, in(row.archive->name));
    EXPECT_FALSE(r.ok) << row.command << " with " << row.archive->name << " answered " << r.body;
    EXPECT_EQ(r.body, row.archive->error) << row.command << " with " << row.archive->name;
  }
  EXPECT_EQ(snapshot(granted), before);
}

}  // namespace
}  // namespace ostramere
