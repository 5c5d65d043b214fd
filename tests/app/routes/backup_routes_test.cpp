/*
 * Tests the backup routes of the protocol handler against one archive, built and opened once for
 * the whole suite. It holds a GeoPackage, a 1000-byte photo, a PDF, a raster and a vector MBTiles,
 * and a symlink leading out of the unpacked folder. Each test registers that archive as "A" in a
 * fresh AppState and reads responses through answer_protocol_request. The cases cover vector tiles
 * built from GeoPackage tables and then served from memory, tileset tiles by index, and file reads
 * whole or by byte range, with every path outside the archive answered as a missing file.
 */
#include "app/routes/backup_routes.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/routes/scheme_routes.h"
#include "core/archive/backup.h"
#include "core/gdal/gdal.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tile_fixture.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

std::string header(const ProtocolResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

struct BackupRoutesTest : ::testing::Test {
  // Static, so the archive is built once for all tests; TearDownTestSuite resets the backup before
  // the folder that holds its work directory.
  static inline std::unique_ptr<testing::TempDir> dir;
  static inline std::shared_ptr<Backup> backup;
  static inline std::string photo;
  AppState state;

  static void SetUpTestSuite() {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    dir = std::make_unique<testing::TempDir>();
    testing::write_tile_fixture_gpkg(*dir / "survey.gpkg");
    photo.resize(1000);
    // A byte pattern that changes along the file, so a wrong range offset shows up in the body
    // comparison.
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7);
    testing::ArchiveSpec spec;
    spec.metadata = std::nullopt;
    spec.survey = std::nullopt;
    spec.files = {{"survey.gpkg", testing::read_file(*dir / "survey.gpkg")},
                  {"DCIM/PHOTO.JPG", photo},
                  {"docs/a b.pdf", "%PDF-1.4"}};
    testing::MbtilesSpec raster;
    raster.metadata = {{"name", "town"}, {"format", "jpg"}};
    raster.tiles = {testing::FixtureTile{1, 0, 1, "JPEGDATA"}};
    testing::MbtilesSpec vector;
    vector.metadata = {{"name", "roads"}, {"format", "pbf"}};
    vector.tiles = {testing::FixtureTile{0, 0, 0, testing::gzip(testing::vector_tile({{"roads", {"name"}}}))}};
    spec.tilesets = {{"basemaps/town.mbtiles", raster}, {"layers/roads.mbtiles", vector}};
    testing::write_archive(*dir / "a.zip", spec);
    std::ofstream(*dir / "outside.txt") << "secret";
    auto opened = open_backup_archive((*dir / "a.zip").string(), *dir / "work");
    ASSERT_TRUE(opened) << opened.error().text();
    // Shared ownership, because each test's AppState holds this same backup.
    backup = std::shared_ptr<Backup>(std::move(*opened));
    // A link inside the unpacked archive that leads out of it.
    fs::create_symlink(*dir / "outside.txt", backup->work_dir->path() / "DCIM" / "link.jpg");
  }
  static void TearDownTestSuite() {
    backup.reset();
    dir.reset();
  }
  void SetUp() override { state.backups.insert("A", backup); }

  ProtocolResponse get(const std::string& path, std::optional<std::string> range = std::nullopt) {
    HeaderList headers;
    if (range) headers.emplace_back("range", *range);
    return answer_protocol_request(state, path, headers);
  }
  // dx moves sideways from the fixture tile to an empty neighbour; z changes the zoom while
  // keeping the fixture's x and y.
  std::string vtile(std::string_view table, std::int64_t dx = 0, std::uint32_t z = 18) {
    auto t = testing::tile_fixture_address();
    return "/vtile/A/survey/" + std::string(table) + "/" + std::to_string(z) + "/" + std::to_string(t.x + dx) + "/" +
           std::to_string(t.y);
  }
};

}  // namespace

TEST_F(BackupRoutesTest, VectorTilesAreBuiltThenServedFromTheRecentTileMap) {
  auto first = get(vtile("trees"));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(header(first, "Content-Type"), "application/vnd.mapbox-vector-tile");
  EXPECT_EQ(header(first, "Cache-Control"), "private, max-age=3600");
  EXPECT_EQ(header(first, "Content-Encoding"), "<none>");

  // Empty tiles and zoom 31 answer 204 with an empty body. An unknown source or table answers 404
  // naming it. A trailing slash breaks the expected path shape.
  const std::pair<std::string, std::string> answers[] = {
      {vtile("trees", 5), "204 "},
      {vtile("trees", 0, 19), "204 "},
      {"/vtile/A/survey/trees/31/0/0", "204 "},
      {"/vtile/A/other/trees/18/0/0", "404 Unknown GeoPackage source"},
      {vtile("nope"), "404 Unknown table nope"},
      {"/vtile/A/survey/trees/18/1/2/", "400 expected /vtile/<id>/<source>/<table>/<z>/<x>/<y>"},
  };
  for (const auto& [path, want] : answers) {
    auto r = get(path);
    EXPECT_EQ(std::to_string(r.status) + " " + r.body, want) << path;
  }
  // Without its GeoPackage the archive still answers the tile it built.
  auto kept = backup->survey_gpkg;
  backup->survey_gpkg.reset();
  auto again = get(vtile("trees"));
  backup->survey_gpkg = kept;
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  auto empty = get(vtile("trees", 5));
  EXPECT_EQ(empty.status, 204);
  // An empty tile carries no caching header.
  EXPECT_EQ(header(empty, "Cache-Control"), "<none>");
}

TEST_F(BackupRoutesTest, TilesetTiles) {
  // The first number after the id indexes spec.tilesets: 0 is the raster, 1 the vector. The raster
  // fixture is given as 1, 0, 1. MBTiles counts rows from the south, so XYZ row 0 at zoom 1 is
  // stored row 2^1 − 1 − 0 = 1.
  auto raster = get("/tile/A/0/1/0/0");
  ASSERT_EQ(raster.status, 200) << raster.body;
  EXPECT_EQ(raster.body, "JPEGDATA");
  EXPECT_EQ(header(raster, "Content-Type"), "image/jpeg");
  auto vector = get("/tile/A/1/0/0/0");
  ASSERT_EQ(vector.status, 200) << vector.body;
  EXPECT_EQ(header(vector, "Content-Type"), "application/vnd.mapbox-vector-tile");
  // The gzipped vector data is sent as stored, with Content-Encoding telling the client to unpack
  // it.
  EXPECT_EQ(header(vector, "Content-Encoding"), "gzip");
  // Rows and columns outside the tileset, even 2^32 − 1, answer 204 rather than an error. An
  // unknown index or backup id answers 404.
  const std::pair<const char*, const char*> answers[] = {
      {"/tile/A/7/0/0/0", "404 no such tileset"},
      {"/tile/A/0/1/1/1", "204 "},
      {"/tile/A/0/31/0/0", "204 "},
      {"/tile/A/0/4294967295/0/0", "204 "},
      {"/tile/A/0/1/5/0", "204 "},
      {"/tile/B/0/1/0/0", "404 backup not open"},
  };
  for (const auto& [path, want] : answers) {
    auto r = get(path);
    EXPECT_EQ(std::to_string(r.status) + " " + r.body, want) << path;
  }
}

TEST_F(BackupRoutesTest, FilesWholeOrByRangeAndNeverOutsideTheArchive) {
  // A suffix range takes the last 100 bytes. A start after the end answers 416 with the total size
  // and no body. Several ranges fall back to the whole file with 200.
  const std::tuple<const char*, int, const char*, std::size_t, std::size_t> ranges[] = {
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=10-5", 416, "bytes */1000", 0, 0},
      {"bytes=0-10,20-30", 200, "<none>", 0, 1000},
  };
  for (const auto& [range, status, content_range, first, count] : ranges) {
    auto r = get("/photo/A/DCIM/PHOTO.JPG", range);
    EXPECT_EQ(r.status, status) << range;
    EXPECT_EQ(header(r, "Content-Range"), content_range) << range;
    EXPECT_EQ(r.body, photo.substr(first, count)) << range;
  }
  // The space in the name arrives percent-encoded and is decoded before the lookup.
  auto pdf = get("/file/A/docs/a%20b.pdf");
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(header(pdf, "Content-Type"), "application/pdf");
  // A link leading out of the archive, parent-directory steps, a folder, a missing file, an empty
  // name and an absolute-looking path all get the same answer.
  for (const char* path : {"/photo/A/DCIM/link.jpg", "/photo/A/../outside.txt", "/photo/A/DCIM/../survey.gpkg",
                           "/file/A/DCIM", "/file/A/missing.jpg", "/file/A/", "/file/A//etc/passwd"}) {
    auto r = get(path);
    EXPECT_EQ(std::to_string(r.status) + " " + r.body, "404 no such file") << path;
  }
}

}  // namespace ostramere
