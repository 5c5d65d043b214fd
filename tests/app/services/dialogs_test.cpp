/*
 * Tests the file-dialog service. One part folds picked paths into the geodatabase folder they
 * belong to, and another covers the ASCII and path-text helpers. The rest covers the scripted
 * dialogs the test host answers from, and the pick_open and pick_save commands. Those commands
 * show a dialog, grant what comes back in AppState's allowed files or folders, and return it as
 * JSON. Tree gives each test a throwaway folder. PickTest hands a ScriptedDialogs to a test App,
 * so each pushed answer is taken by the next dialog shown, and shown() and replace_questions()
 * record what was asked.
 */
#include "app/services/dialogs.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/base/text.h"

#include "tests/support/harness_client.h"
#include "tests/support/scripted_services.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Builds files and folders under a fresh temporary root and removes the whole root when destroyed.
// path only names a place, which lets cases refer to paths that do not exist.
struct Tree {
  fs::path root;
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "ostramere-dialogs-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place and creates the folder, which is why the
    // buffer is passed as tmpl.data().
    root = mkdtemp(tmpl.data());
  }
  ~Tree() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ec);
  }
  std::string dir(const std::string& rel) {
    fs::create_directories(root / rel);
    return (root / rel).string();
  }
  std::string file(const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "x";
    return (root / rel).string();
  }
  std::string path(const std::string& rel) const { return (root / rel).string(); }
};

// Builds the entry the service is expected to store, the weakly canonical path with its flag true,
// and looks for an exact match in the guarded set.
bool in_set(const Guarded<std::set<AllowedPath>>& g, const fs::path& p) {
  return g.with([&](auto& s) { return s.contains(AllowedPath{fs::weakly_canonical(p), true}); });
}

}  // namespace

// A picked file inside any .gdb ancestor folds up to that folder, whatever the case of ".gdb". A
// picked .gdb folder folds down through nested .gdb folders when there is exactly one at each
// level, at most two levels down. Anything else, including paths that do not exist, comes back
// unchanged.
TEST(GdbFolding, FoldsPicksToTheGeodatabaseFolder) {
  Tree t;
  t.file("One.gdb/a00000001.gdbtable");
  t.file("One.gdb/a00000002.gdbtable");
  t.file("plain/data.shp");
  t.file("Nest.gdb/Nest.gdb/a00000001.gdbtable");
  t.file("Deep2.gdb/Deep2.gdb/Deep2.gdb/a00000001.gdbtable");
  t.file("Deep3.gdb/X.gdb/Y.gdb/Z.gdb/a00000001.gdbtable");
  // A.gdb and B.gdb both count as candidates even though only A.gdb holds a table, so Two.gdb is
  // not folded.
  t.dir("Two.gdb/A.gdb");
  t.dir("Two.gdb/B.gdb");
  t.file("Two.gdb/A.gdb/a00000001.gdbtable");
  t.file("Holder/Inner.gdb/a00000001.gdbtable");
  t.file("UPPER.GDB/a00000001.gdbtable");
  t.file("UPPER.GDB/sub/file.txt");

  struct Case {
    std::string picked;
    bool directory;
    std::string expected;
  };
  std::vector<Case> cases = {
      {t.path("One.gdb/a00000001.gdbtable"), false, t.path("One.gdb")},
      {t.path("plain/data.shp"), false, t.path("plain/data.shp")},
      {t.path("UPPER.GDB/sub/file.txt"), false, t.path("UPPER.GDB")},  // any ancestor, any case
      {t.path("One.gdb"), true, t.path("One.gdb")},
      {t.path("Nest.gdb"), true, t.path("Nest.gdb/Nest.gdb")},
      {t.path("Deep2.gdb"), true, t.path("Deep2.gdb/Deep2.gdb/Deep2.gdb")},
      {t.path("Deep3.gdb"), true, t.path("Deep3.gdb")},  // three levels down: too deep
      {t.path("Two.gdb"), true, t.path("Two.gdb")},      // two candidates: no choice made
      {t.path("Holder"), true, t.path("Holder")},        // not named .gdb: never folded
      {t.path("missing.gdb"), true, t.path("missing.gdb")},
      {t.path("missing/file.gpkg"), false, t.path("missing/file.gpkg")},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_to_gdb_folder(c.picked, c.directory), c.expected) << c.picked;
}

TEST(GdbFolding, NamesAndText) {
  EXPECT_TRUE(ascii_iequals("GdB", "gdb"));
  EXPECT_FALSE(ascii_iequals("gdbx", "gdb"));
  // These two-byte letters differ only outside ASCII, so no case folding applies to them.
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // ASCII only
  EXPECT_EQ(path_text("/data/caf\xC3\xA9.gpkg"), "/data/caf\xC3\xA9.gpkg");
  // The lone byte E9 is not valid UTF-8 and becomes EF BF BD, the replacement character U+FFFD.
  EXPECT_EQ(path_text("/data/caf\xE9.gpkg"), "/data/caf\xEF\xBF\xBD.gpkg");
}

// The script the test host's dialogs answer from: one path or a list of paths
// answers an open dialog, one path a save dialog, a boolean a replace
// question; anything that fits no dialog is refused before it is queued.
TEST(ScriptedDialogsTest, EachAnswerReachesTheDialogsItFits) {
  // A list answers only an open dialog. A single path answers an open dialog, as a one-item list,
  // and a save dialog. null and an empty list cancel every kind, and a replace question then gets
  // false. true answers only a replace question.
  struct Case {
    json::Json answer;
    std::vector<fs::path> open;
    std::optional<fs::path> save;
    bool replace;
  };
  const std::vector<Case> cases = {
      {json::Json{"/w/a.tif", "/w/b.tif"}, {"/w/a.tif", "/w/b.tif"}, std::nullopt, false},
      {"/w/a.tif", {"/w/a.tif"}, fs::path("/w/a.tif"), false},
      {nullptr, {}, std::nullopt, false},
      {json::Json::array(), {}, std::nullopt, false},
      {true, {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    EXPECT_TRUE(testing::ScriptedDialogs::is_answer(c.answer));
    // Each dialog kind gets its own queue, since one shared queue would be used up by the first
    // call.
    testing::ScriptedDialogs open, save, replace;
    open.push(c.answer);
    save.push(c.answer);
    replace.push(c.answer);
    EXPECT_EQ(open.pick_open({}, OpenMode::File), c.open);
    EXPECT_EQ(save.pick_save({}), c.save);
    EXPECT_EQ(replace.confirm_replace("/w/a.tif"), c.replace);
  }
  // A number, an object, a list holding a non-string and a nested list fit no dialog.
  for (const auto& refused : {json::Json(3), json::Json::object(), json::Json{"/w/a.tif", 3}, json::Json{json::Json{"/w"}}}) {
    EXPECT_FALSE(testing::ScriptedDialogs::is_answer(refused)) << refused.dump();
  }
}

// The members are initialised in declaration order, so dialogs exists before the lambda that
// builds app hands it over. Moving dialogs below app would pass a null pointer.
struct PickTest : ::testing::Test {
  Tree t;
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  App app = [this] {
    auto a = testing::make_app();
    a->dialogs = dialogs;
    return a;
  }();
};

// Three picks inside Survey.gdb fold into one entry at its first position, so four picks return
// two paths. The folder is granted as a directory, not a file. "multiple" shows a Files dialog,
// and it is shown only once.
TEST_F(PickTest, OpenFoldsOnceAndAllowsWhatItReplies) {
  t.file("Survey.gdb/a00000001.gdbtable");
  t.file("Survey.gdb/a00000002.gdbtable");
  t.file("Survey.gdb/a00000003.gdbtable");
  std::string shp = t.file("roads.shp");
  dialogs->push({t.path("Survey.gdb/a00000001.gdbtable"), t.path("Survey.gdb/a00000002.gdbtable"), shp,
                 t.path("Survey.gdb/a00000003.gdbtable")});
  auto r = testing::call(app, "pick_open", R"({"options":{"multiple":true,"filters":[{"name":"Any","extensions":["*"]}]}})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(json::Json::parse(r.body), (json::Json{t.path("Survey.gdb"), shp}));
  EXPECT_TRUE(in_set(app->state.allowed_dirs, t.path("Survey.gdb")));
  EXPECT_FALSE(in_set(app->state.allowed_files, t.path("Survey.gdb")));
  EXPECT_TRUE(in_set(app->state.allowed_files, shp));
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->shown()[0].mode, OpenMode::Files);
}

// directory with multiple shows a Folder dialog. A cancelled pick returns "[]", and empty options
// show a single-file dialog.
TEST_F(PickTest, OpenModesAndCancel) {
  std::string folder = t.dir("maps");
  dialogs->push({folder});
  auto r = testing::call(app, "pick_open", R"({"options":{"directory":true,"multiple":true}})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(json::Json::parse(r.body), (json::Json{folder}));
  EXPECT_TRUE(in_set(app->state.allowed_dirs, folder));
  EXPECT_EQ(dialogs->shown().back().mode, OpenMode::Folder);

  dialogs->push(nullptr);
  r = testing::call(app, "pick_open", R"({"options":{}})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, "[]");
  EXPECT_EQ(dialogs->shown().back().mode, OpenMode::File);

  // Bad options show no dialog.
  auto shown = dialogs->shown().size();
  // Options are parsed before any dialog is shown, so a filter without extensions fails with a
  // field error and the count of shown dialogs stays the same.
  r = testing::call(app, "pick_open", R"({"options":{"filters":[{"name":"x"}]}})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.body.find("missing field `extensions`"), std::string::npos) << r.body;
  EXPECT_EQ(dialogs->shown().size(), shown);
}

// The first extension of the first filter is added, with leading dots cut ("..gpkg" gives gpkg),
// only when the typed name has no extension. An empty list or no filters adds nothing. No case
// here hits an existing file, so no replace question is asked.
TEST_F(PickTest, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  struct Case {
    std::string filters;
    std::string typed;
    std::string expected;
  };
  std::vector<Case> cases = {
      {R"([{"name":"GeoPackage","extensions":["gpkg"]}])", "merged", "merged.gpkg"},
      {R"([{"name":"GeoPackage","extensions":["..gpkg","x"]}])", "merged", "merged.gpkg"},
      {R"([{"name":"GeoPackage","extensions":["gpkg"]}])", "merged.sqlite", "merged.sqlite"},
      {R"([{"name":"GeoPackage","extensions":[]}])", "merged", "merged"},
      {R"([])", "merged", "merged"},
  };
  for (const auto& c : cases) {
    dialogs->push(t.path(c.typed));
    auto r = testing::call(app, "pick_save", R"({"options":{"filters":)" + c.filters + "}}");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(json::Json::parse(r.body), t.path(c.expected)) << c.filters;
    EXPECT_TRUE(in_set(app->state.allowed_files, t.path(c.expected)));
  }
  EXPECT_TRUE(dialogs->replace_questions().empty());

  // The dialog asked about "report", not the existing "report.gpkg".
  std::string existing = t.file("report.gpkg");
  std::string gpkg = R"({"options":{"filters":[{"name":"GeoPackage","extensions":["gpkg"]}]}})";
  // "report" becomes report.gpkg, which exists, so the next pushed answer is taken as the replace
  // question. false makes the command return null and grant nothing.
  dialogs->push(t.path("report"));
  dialogs->push(false);
  auto r = testing::call(app, "pick_save", gpkg);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.body, "null");
  EXPECT_FALSE(in_set(app->state.allowed_files, existing));
  dialogs->push(t.path("report"));
  dialogs->push(true);
  r = testing::call(app, "pick_save", gpkg);
  EXPECT_EQ(json::Json::parse(r.body), existing);
  // Both questions named the full existing path.
  EXPECT_EQ(dialogs->replace_questions(), (std::vector<fs::path>{existing, existing}));

  // A cancelled save returns null without asking anything.
  dialogs->push(nullptr);
  r = testing::call(app, "pick_save", gpkg);
  EXPECT_EQ(r.body, "null");
}

TEST_F(PickTest, DialogDescription) {
  std::string folder = t.dir("out");
  dialogs->push(nullptr);
  testing::call(app, "pick_save",
                R"({"options":{"title":"Save report","defaultPath":")" + t.path("out/report.pdf") +
                    R"(","filters":[{"name":"PDF","extensions":["pdf"]}]}})");
  // A defaultPath holding a file name is split into the folder and the file name shown in the
  // dialog.
  FileDialog expected{"Save report", fs::path(folder), "report.pdf", {{"PDF", {"pdf"}}}};
  EXPECT_EQ(dialogs->shown().back().dialog, expected);

  // An existing folder as default fills only the folder. A bare name like "merged.gpkg" fills only
  // the file name.
  EXPECT_EQ(build_file_dialog(PickOptions{.default_path = folder}), (FileDialog{{}, fs::path(folder), {}, {}}));
  EXPECT_EQ(build_file_dialog(PickOptions{.default_path = "merged.gpkg"}), (FileDialog{{}, {}, "merged.gpkg", {}}));
}

TEST(Pick, WithoutDialogServiceTheCommandsFail) {
  // make_app alone sets no dialog service, so the command fails with this text.
  App app = testing::make_app();
  auto r = testing::call(app, "pick_open", R"({"options":{}})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "file dialogs are not available");
}

}  // namespace ostramere
