/*
 * Drives the system commands through the harness's call helpers against a fresh App for each test,
 * and checks their answers and their effects on disk. Most tests first grant a folder or file with
 * allow_dir or allow_file, because reads and writes outside granted paths are refused. Other tests
 * show that reading a project grants only the files its sections list. The save tests cover path
 * decoding, NUL rejection and an interrupted write that must leave the old file whole. The rest
 * cover choosing and keeping the data folder, the default data folder, the one-shot pending open,
 * app_info's keys and the thread cap.
 */
#include <gtest/gtest.h>

#include "app/services/data_folder.h"
#include "app/services/paths.h"
#include "core/base/thread_budget.h"
#include "core/forms/form_csv.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include <sqlite3.h>
#include <sys/resource.h>
#include "tests/support/harness_client.h"
#include "tests/support/project_dirs.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::call;
using testing::call_raw;
using testing::TempDir;

// Encodes a string as a JSON string literal, so paths holding quotes or backslashes stay valid
// inside hand-built argument objects; an fs::path argument converts to std::string implicitly.
std::string quoted_json(const std::string& s) { return json::write(Json(s)); }

// Each test gets its own temporary folder and a fresh App from the harness, so grants made in one
// test never reach another.
struct SystemCommandsTest : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();
};

TEST_F(SystemCommandsTest, ReadTextFileReadsProjectsUpTo64MiB) {
  allow_dir(app->state, tmp.path(), Grant::Read);
  // 64 MiB is 64 × 1024 × 1024 = 67108864 bytes; spaces between braces make the file exactly the
  // limit, which is still accepted.
  std::string big(67108864, ' ');
  big[0] = '{';
  big[big.size() - 1] = '}';
  // The upper-case extension shows that the .qvrd check ignores case.
  fs::path exact = tmp.write("exact.QVRD", big);
  auto r = call(app, "read_text_file", R"({"path":)" + quoted_json(exact) + "}");
  ASSERT_TRUE(r.ok) << r.body.substr(0, 200);
  // The answer is the text as a JSON string, so it is two bytes longer for the surrounding quotes;
  // spaces need no escaping.
  EXPECT_EQ(r.body.size(), big.size() + 2);
  // One byte past the limit is refused by size.
  fs::path over = tmp.write("over.qvrd", big + " ");
  EXPECT_EQ(call(app, "read_text_file", R"({"path":)" + quoted_json(over) + "}").body,
            "The file is too large to be a project");
  // A name ending in .bak is refused even though it begins like a project name.
  fs::path bak = tmp.write("p.qvrd.bak", "{}");
  EXPECT_EQ(call(app, "read_text_file", R"({"path":)" + quoted_json(bak) + "}").body,
            "Only a .qvrd project is read this way");
}

TEST_F(SystemCommandsTest, ReadDefinitionTextTakesOnlyPickedSmallUtf8Tables) {
  TempDir picked;
  allow_dir(app->state, picked.path(), Grant::Read);
  auto read = [&](const fs::path& p) { return call(app, "read_definition_text", R"({"path":)" + quoted_json(p) + "}"); };

  // The leading UTF-8 byte order mark is dropped from the answer, the non-ASCII letter survives,
  // and upper-case .CSV is accepted.
  auto bom = read(picked.write("fields.CSV", "\xEF\xBB\xBFname,type\nHöhe,N\n"));
  ASSERT_TRUE(bom.ok) << bom.body;
  EXPECT_EQ(Json::parse(bom.body).get<std::string>(), "name,type\nHöhe,N\n");
  EXPECT_TRUE(read(picked.write("fields.tsv", "name\ttype\n")).ok);
  // An empty file is accepted, and the extension check ignores case here too.
  EXPECT_TRUE(read(picked.write("fields.Txt", "")).ok);

  // Exactly kDefinitionTextLimit bytes passes; one byte more, below, is refused.
  std::string limit(forms::kDefinitionTextLimit, 'a');
  EXPECT_TRUE(read(picked.write("exact.txt", limit)).ok);
  struct Refused {
    fs::path path;
    std::string text;
  };
  // Each refused file fails on one rule and gets that rule's message: size, extension (.qvrd and a
  // trailing .bak both fail), or a byte that is not valid UTF-8.
  for (const auto& [path, text] : std::vector<Refused>{
           {picked.write("big.csv", limit + "b"), "The file is too large to be a definition text"},
           {picked.write("p.qvrd", "{}"), "Only a .csv, .tsv or .txt file is read this way"},
           {picked.write("fields.csv.bak", "a"), "Only a .csv, .tsv or .txt file is read this way"},
           {picked.write("latin1.csv", "H\xF6he,N\n"), "The file is not UTF-8 text"},
       }) {
    EXPECT_EQ(read(path).body, text) << path;
  }
  // A folder whose name ends in .csv passes the extension test but cannot be read as a file.
  fs::create_directories(picked.path() / "folder.csv");
  EXPECT_FALSE(read(picked.path() / "folder.csv").ok);
  // Never picked: refused by the allow-list before anything is read.
  auto unpicked = read(tmp.write("elsewhere.csv", "a,b\n"));
  EXPECT_FALSE(unpicked.ok);
  // The refusal must not echo the file's contents.
  EXPECT_EQ(unpicked.body.find("a,b"), std::string::npos);
}

TEST_F(SystemCommandsTest, ProjectFilesBecomeReadableButNotWritable) {
  TempDir elsewhere;
  fs::path survey = elsewhere.write("s.ketlo", "zip");
  fs::path raster = elsewhere.write("r/dem.tif", "tif");
  // Only the project file itself is granted; the files it names live in a separate temp dir.
  fs::path project_dir = tmp / "proj";
  // The raster's relative path is resolved from proj. Climbing two levels reaches elsewhere only
  // because both temp dirs share a parent. The missing survey and the non-array vectors section do
  // not stop the read.
  fs::path project = tmp.write("proj/p.qvrd", R"({"surveys":[{"path":)" + quoted_json(survey) +
                                                   R"(},{"path":"/no/such/file.gpkg"}],"rasters":[{"relative":"../../)" +
                                                   elsewhere.path().filename().string() + R"(/r/dem.tif"}],"vectors":5})");
  allow_file(app->state, project, Grant::Read);
  // Reading the project is what grants read access to the files it lists.
  ASSERT_TRUE(call(app, "read_text_file", R"({"path":)" + quoted_json(project) + "}").ok);
  for (const auto& p : {survey, raster}) {
    EXPECT_EQ(call(app, "file_exists", R"({"path":)" + quoted_json(p) + "}").body, "true") << p;
    // A read grant does not allow writing, so save_file refuses both listed files.
    auto w = call_raw(app, "save_file", "x", {{"x-path", p.string()}});
    EXPECT_FALSE(w.ok) << p;
    EXPECT_TRUE(w.body.ends_with("was not chosen through a dialog; Ostramere only opens and writes what you picked"));
  }
  // A listed file that does not exist answers false.
  EXPECT_EQ(call(app, "file_exists", R"({"path":"/no/such/file.gpkg"})").body, "false");
  EXPECT_EQ(call(app, "file_exists", R"({"path":"/etc/hostname"})").body, "false");  // exists, never chosen
}

// A project is a file from anyone: each section grants only its own kinds.
TEST_F(SystemCommandsTest, ProjectsGrantOnlyTheKindsTheirSectionsHold) {
  TempDir elsewhere;
  // A key file named in a project must not become readable just because the project names it.
  fs::path key = elsewhere.write("id_ed25519", "secret");
  fs::path dem = elsewhere.write("dem.tif", "tif");
  fs::path roads = elsewhere.write("roads.geojson", "{}");
  fs::path project = tmp.write(
      "p.qvrd", R"({"surveys":[{"path":)" + quoted_json(key) + R"(},{"path":)" + quoted_json(dem) +
                    R"(},{"path":"/etc/passwd"}],"vectors":[{"path":)" + quoted_json(roads) + R"(}],"rasters":[{"path":)" +
                    quoted_json(dem) + R"(},{"relative":"id_ed25519"}]})");
  allow_file(app->state, project, Grant::Read);
  ASSERT_TRUE(call(app, "read_text_file", R"({"path":)" + quoted_json(project) + "}").ok);
  // dem.tif, listed under both surveys and rasters, and the vector are granted. The key file and
  // /etc/passwd, listed only as surveys, are not. The relative raster entry points into tmp, not
  // at the key.
  for (const auto& [path, granted] : std::vector<std::pair<fs::path, bool>>{
           {key, false}, {"/etc/passwd", false}, {dem, true}, {roads, true}}) {
    EXPECT_EQ(call(app, "file_exists", R"({"path":)" + quoted_json(path) + "}").body, granted ? "true" : "false")
        << path;
  }
}

TEST_F(SystemCommandsTest, SaveFileWritesRawBodiesWhereWritingIsGranted) {
  // A grant made with no kind given is enough for save_file to write.
  allow_dir(app->state, tmp.path());
  fs::path target = tmp / "my map #1.png";
  // The x-path header is percent-decoded: %2F becomes the leading slash, %20 a space and %23 the
  // '#', which gives the target path above.
  auto r = call_raw(app, "save_file", "PNGDATA", {{"x-path", "%2F" + tmp.path().relative_path().string() + "/my%20map%20%231.png"}});
  ASSERT_TRUE(r.ok) << r.body;
  // The answer is the number of bytes written: 7 for PNGDATA.
  EXPECT_EQ(r.body, "7");
  EXPECT_EQ(testing::read_all(target), "PNGDATA");
  // A missing header, a header holding a control byte, and a JSON call with no raw body all count
  // as no path.
  EXPECT_EQ(call_raw(app, "save_file", "x", {}).body, "save_file: no path");
  EXPECT_EQ(call_raw(app, "save_file", "x", {{"x-path", "a\x01"}}).body, "save_file: no path");
  EXPECT_EQ(call(app, "save_file", R"({"x":1})").body, "save_file: no path");
  // A NUL byte would cut the path short: "nul%00.txt" must not write "nul".
  r = call_raw(app, "save_file", "x", {{"x-path", (tmp / "nul%00.txt").string()}});
  // The message shows the decoded prefix with the NUL written as a backslash and zero, and nothing
  // is written under the shortened name.
  EXPECT_EQ(r.body, (tmp / "nul").string() + "\\0.txt holds a NUL character, which no path can hold");
  EXPECT_FALSE(fs::exists(tmp / "nul"));

  // A write that cannot finish (a file-size limit standing in for a full
  // disk) leaves the earlier file whole and no temporary behind.
  struct rlimit before {};
  // The current limits are saved so they can be restored right after the write.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the process; ignoring it makes the
  // write fail with an error instead.
  auto* handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = before;
  // Two bytes is below the three bytes of NEW, so the write cannot finish.
  tiny.rlim_cur = 2;
  if (::setrlimit(RLIMIT_FSIZE, &tiny) == 0) {
    r = call_raw(app, "save_file", "NEW", {{"x-path", target.string()}});
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The limit was restored straight after the call, before any check, so later writes in the
    // test are not capped.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.starts_with("I/O error: ")) << r.body;
  } else {
    // Where the limit cannot be lowered, the test fails rather than passing without the failing
    // write.
    ADD_FAILURE() << "cannot lower the file-size limit";
  }
  std::signal(SIGXFSZ, handler);
  // The old contents stay whole and partial_leftovers finds nothing, so the write must go through
  // a separate file that replaces the target only on success.
  EXPECT_EQ(testing::read_all(target), "PNGDATA");
  EXPECT_TRUE(testing::partial_leftovers(tmp.path()).empty());
}

TEST_F(SystemCommandsTest, DataFolderChoices) {
  // A path that exists but is a file gets the not-a-folder message, even though it was never
  // granted.
  EXPECT_EQ(call(app, "set_data_folder", R"({"path":"/etc/hostname"})").body, "/etc/hostname is not a folder");
  fs::create_directories(tmp / "picked");
  fs::create_directories(tmp / "never");
  // An existing folder that was never granted is refused.
  auto refused = call(app, "set_data_folder", R"({"path":)" + quoted_json(tmp / "never") + "}");
  EXPECT_FALSE(refused.ok);
  allow_dir(app->state, tmp / "picked");
  ASSERT_TRUE(call(app, "set_data_folder", R"({"path":)" + quoted_json(tmp / "picked") + "}").ok);
  EXPECT_EQ(resolve_data_folder(app->state).value(), tmp / "picked");
  // Kept between runs: a fresh state accepts it again without a dialog.
  auto next = testing::make_app();
  EXPECT_TRUE(call(next, "set_data_folder", R"({"path":)" + quoted_json(tmp / "picked") + "}").ok);
  // A blank path, here two spaces, clears the choice and leaves data_folder empty.
  EXPECT_TRUE(call(next, "set_data_folder", R"({"path":"  "})").ok);
  EXPECT_FALSE(next->state.data_folder.with([](auto& v) { return v.has_value(); }));
}

TEST_F(SystemCommandsTest, DefaultDataFolder) {
  // A writable program folder is used, and no probe file is left behind.
  auto beside = default_data_folder(tmp / "prog", tmp / "roam");
  ASSERT_TRUE(beside.has_value());
  // A writable program folder gets the data folder beside it, as prog/data.
  EXPECT_EQ(*beside, tmp / "prog/data");
  EXPECT_TRUE(fs::is_empty(*beside));
  // A program folder where "data" cannot be made falls back to the roaming one.
  tmp.write("file-not-folder", "x");
  // A file standing where the program folder would be blocks making data under it.
  EXPECT_EQ(default_data_folder(tmp / "file-not-folder", tmp / "roam").value(), tmp / "roam/data");
  // With neither folder known, the call fails with this message.
  EXPECT_EQ(default_data_folder(std::nullopt, std::nullopt).error().text(), "No folder to keep downloads in");
  // With APPIMAGE set, exe_folder answers the folder holding that file; the variable is then
  // removed so later tests do not see it.
  setenv("APPIMAGE", (tmp / "x/y/App.AppImage").c_str(), 1);
  EXPECT_EQ(exe_folder(), tmp / "x/y");
  unsetenv("APPIMAGE");
}

TEST_F(SystemCommandsTest, PendingOpenIsTakenOnce) {
  // The path is set directly in the state. The first take answers it JSON-quoted and clears it;
  // the second answers null.
  app->state.pending_open.with([](auto& v) { v = "a b.gpkg"; });
  EXPECT_EQ(call(app, "take_pending_open").body, "\"a b.gpkg\"");
  EXPECT_EQ(call(app, "take_pending_open").body, "null");
}

}  // namespace ostramere

namespace ostramere {

TEST(SystemFacts, AppInfoAndThreadBudget) {
  auto app = testing::make_app();
  auto info = json::Json::parse(testing::call(app, "app_info").body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : info.items()) keys.push_back(k);
  // The keys must come in exactly this order, with no extras.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "platform", "gdal", "cpu_threads", "max_threads",
                                            "default_workers", "shell_version", "webview_version", "sqlite_version"}));
  EXPECT_EQ(info["platform"], "linux");
  EXPECT_EQ(info["gdal"]["available"], true);
  // The reported SQLite version must be the linked library's.
  EXPECT_EQ(info["sqlite_version"], sqlite3_libversion());
  // The full budget is worker_budget_for over all CPUs with no cap; null, zero and an oversized
  // count all answer it.
  const auto full = std::to_string(worker_budget_for(cpu_count(), 0));
  EXPECT_EQ(testing::call(app, "set_max_threads", R"({"threads":null})").body, full);
  EXPECT_EQ(testing::call(app, "set_max_threads", R"({"threads":0})").body, full);
  // A cap of 2 is only checked with at least three CPUs, where it is answered as given.
  if (cpu_count() >= 3) {
    EXPECT_EQ(testing::call(app, "set_max_threads", R"({"threads":2})").body, "2");
  }
  EXPECT_EQ(testing::call(app, "set_max_threads", R"({"threads":100000})").body, full);
  testing::call(app, "set_max_threads", "{}");
  auto status = json::Json::parse(testing::call(app, "gdal_status").body);
  // gdal_status answers the same object that app_info nests under gdal.
  EXPECT_EQ(status, info["gdal"]);
}

// The version has one source, the project() line of the top CMakeLists.txt;
// read here as text so the program's copy of it is checked, not restated.
TEST(SystemFacts, AppInfoVersionIsTheProjectsVersion) {
  std::ifstream in(testing::source_dir() / "CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string cmake = text.str();
  // Captures the digits and dots after VERSION in the project() call.
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(ostramere\s+VERSION\s+([0-9][0-9.]*))")));
  auto app = testing::make_app();
  auto info = json::Json::parse(testing::call(app, "app_info").body);
  // app_info must report the captured text unchanged.
  EXPECT_EQ(info["version"], m[1].str());
  EXPECT_EQ(info["name"], "Ostramere");
}

}  // namespace ostramere
