// The one-time GDAL set-up. Each case that sets GDAL up runs in its own
// process (the test-only ostramere-gdal-setup harness, which registers no
// bundle folder at start), copied into a temporary "installation" when the
// folders beside the executable matter.
#include "core/gdal/gdal.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/thread_budget.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramRun;
using testing::TempDir;

// The error every set-up gives when neither the environment nor a shell folder supplies a bundle;
// several runs compare against it whole.
const std::string kNoBundle =
    "no GDAL bundle was given to this process (OSTRAMERE_GDAL_DIR, or the shell's bundle folder)";

// A bundle folder whose proj.db is the system's own, so PROJ still works.
fs::path make_bundle(const fs::path& folder) {
  fs::create_directories(folder);
  // A symlink is enough, because the bundle check below accepts a linked proj.db.
  fs::create_symlink(system_proj_dir() / "proj.db", folder / "proj.db");
  return folder;
}

// The temporary ofstream writes one byte and closes at the end of the statement, so the file
// exists before the next step.
void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// The harness copied to <root>/bin, so that its own candidate folders are
// under <root>.
fs::path install_harness(const fs::path& root) {
  // The executable goes into bin so that the candidates built from its folder, such as
  // bin/gdal-windows and bin/../lib, fall inside the temporary root.
  fs::create_directories(root / "bin");
  fs::path exe = root / "bin" / "ostramere-gdal-setup";
  // copy_file throws when the target exists, so each root gets exactly one installed copy.
  fs::copy_file(testing::build_dir() / "ostramere-gdal-setup", exe);
  return exe;
}

using Env = std::map<std::string, std::optional<std::string>>;

// Every variable the set-up reads is first mapped to nullopt, so the host's own values do not
// reach the harness. The case's env entries then replace those defaults. A nonzero exit fails the
// test and shows stderr.
ProgramRun run_steps(const fs::path& exe, const std::vector<std::string>& steps, Env env = {}) {
  Env base;
  for (const char* name : {"OSTRAMERE_GDAL_DIR", "APPDIR", "OSTRAMERE_GDAL_CACHEMAX", "OSTRAMERE_GDAL_THREADS",
                           "GDAL_DATA", "PROJ_DATA", "PROJ_LIB", "GDAL_DRIVER_PATH", "GDAL_CACHEMAX",
                           "GDAL_NUM_THREADS", "GDAL_SKIP", "CPL_LOG_ERRORS"}) {
    base[name] = std::nullopt;
  }
  for (auto& [k, v] : env) base[k] = v;
  ProgramRun run = testing::run_program(exe, steps, base);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run;
}

// The harness in the build folder, used where its own location does not matter.
fs::path harness() { return testing::build_dir() / "ostramere-gdal-setup"; }

// The line the harness prints for a successful set-up from that bundle, with "-" for no error.
std::string ok_line(const fs::path& bundle) { return "setup bundle=" + bundle.string() + " bundled=1 error=-\n"; }

// Finds "key=" at the start of a line and returns the rest of that line. For
// "\nGDAL_CACHEMAX=512\n", at skips the newline, the key and '=' (key.size()+2) and yields "512".
// The leading "\n" stops matches inside longer keys. A missing key gives "<absent>", which differs
// from the "(unset)" the harness prints.
std::string config_value(const std::string& out, const std::string& key) {
  auto at = out.find("\n" + key + "=");
  if (at == std::string::npos) return "<absent>";
  at += key.size() + 2;
  return out.substr(at, out.find('\n', at) - at);
}

// With APPDIR, its folder comes first, then four folders built from the executable's folder, and
// the given PROJ folder comes last.
TEST(GdalBundle, CandidatesInSearchOrder) {
  const fs::path proj = "/usr/share/proj";
  auto with_appdir = gdal_bundle_candidates(fs::path("/opt/o/bin/ostramere"), "/app", proj);
  EXPECT_EQ(with_appdir, (std::vector<fs::path>{
                             "/app/usr/lib/Ostramere/gdal-windows",
                             "/opt/o/bin/../lib/Ostramere/gdal-windows",
                             "/opt/o/bin/../Resources/gdal-windows",
                             "/opt/o/bin/resources/gdal-windows",
                             "/opt/o/bin/gdal-windows",
                             proj,
                         }));
  // Without APPDIR its entry is dropped, which leaves five candidates.
  auto without = gdal_bundle_candidates(fs::path("/opt/o/bin/ostramere"), std::nullopt, proj);
  EXPECT_EQ(without.size(), 5u);
  EXPECT_EQ(without.front(), fs::path("/opt/o/bin/../lib/Ostramere/gdal-windows"));
  // Without an executable folder only the system's PROJ folder is left.
  EXPECT_EQ(gdal_bundle_candidates(std::nullopt, "/app", proj), std::vector<fs::path>{proj});
  // A bare file name has no parent folder, so it counts as no executable folder.
  EXPECT_EQ(gdal_bundle_candidates(fs::path("ostramere"), std::nullopt, proj), std::vector<fs::path>{proj});
}

// A folder holding proj.db as a file or as a link to one qualifies. A proj.db that is a folder,
// the file itself, a missing path and an empty folder do not.
TEST(GdalBundle, ABundleIsAFolderWithAProjDbFile) {
  TempDir tmp;
  EXPECT_TRUE(is_gdal_bundle_dir(make_bundle(tmp.path() / "linked")));
  fs::create_directories(tmp.path() / "plain");
  touch(tmp.path() / "plain" / "proj.db");
  EXPECT_TRUE(is_gdal_bundle_dir(tmp.path() / "plain"));
  fs::create_directories(tmp.path() / "dirdb" / "proj.db");
  EXPECT_FALSE(is_gdal_bundle_dir(tmp.path() / "dirdb"));
  EXPECT_FALSE(is_gdal_bundle_dir(tmp.path() / "plain" / "proj.db"));
  EXPECT_FALSE(is_gdal_bundle_dir(tmp.path() / "missing"));
  fs::create_directories(tmp.path() / "empty");
  EXPECT_FALSE(is_gdal_bundle_dir(tmp.path() / "empty"));
}

TEST(GdalBundle, FindTakesTheFirstCandidateThatIsABundle) {
  TempDir tmp;
  fs::path exe = install_harness(tmp.path());
  // Nothing beside the executable: the system's PROJ folder.
  EXPECT_EQ(run_steps(exe, {"find"}).out, "find " + system_proj_dir().string() + "\n");
  // Each bundle is made earlier in the search order than the last one, so the answer moves
  // forward. bin/gdal-windows is never reported because bin/resources/gdal-windows is searched
  // before it.
  make_bundle(tmp.path() / "bin" / "gdal-windows");
  make_bundle(tmp.path() / "bin" / "resources" / "gdal-windows");
  EXPECT_EQ(run_steps(exe, {"find"}).out, "find " + (tmp.path() / "bin/resources/gdal-windows").string() + "\n");
  make_bundle(tmp.path() / "lib" / "Ostramere" / "gdal-windows");
  EXPECT_EQ(run_steps(exe, {"find"}).out,
            "find " + (tmp.path() / "bin/../lib/Ostramere/gdal-windows").string() + "\n");
  make_bundle(tmp.path() / "app" / "usr/lib/Ostramere" / "gdal-windows");
  // The APPDIR candidate is first, but only when APPDIR is set for that run.
  EXPECT_EQ(run_steps(exe, {"find"}, {{"APPDIR", (tmp.path() / "app").string()}}).out,
            "find " + (tmp.path() / "app/usr/lib/Ostramere/gdal-windows").string() + "\n");
}

TEST(GdalSetUp, NoBundleIsNotRememberedAndALaterAttemptSucceeds) {
  TempDir tmp;
  fs::path bundle = make_bundle(tmp.path() / "bundle");
  // The steps run in order in one process. The failures are not kept: after OSTRAMERE_GDAL_DIR is
  // set, the next set-up finds the bundle. Once it has succeeded, the result holds even after the
  // variable is removed and for a from-dir naming a missing folder.
  auto run = run_steps(harness(), {"for-process", "require", "from-none", "setenv=OSTRAMERE_GDAL_DIR=" + bundle.string(),
                                   "for-process", "require", "unsetenv=OSTRAMERE_GDAL_DIR", "for-process",
                                   "from-dir=/nowhere"});
  EXPECT_EQ(run.out, "setup bundle=- bundled=0 error=" + kNoBundle + "\n" +
                         "require GDAL is not available: " + kNoBundle + "\n" +
                         "setup bundle=- bundled=0 error=" + kNoBundle + "\n" + ok_line(bundle) + "require ok\n" +
                         ok_line(bundle) + ok_line(bundle));
}

TEST(GdalSetUp, CandidateThatIsNoBundleIsAnErrorNotRemembered) {
  TempDir tmp;
  fs::path empty = tmp.path() / "empty";
  fs::create_directories(empty);
  fs::path bundle = make_bundle(tmp.path() / "bundle");
  // The empty folder's failure is not kept, so the later from-dir with a real bundle succeeds. The
  // returned error asks for a reinstall, while stderr carries the plainer "not a GDAL bundle"
  // note.
  auto run = run_steps(harness(), {"from-dir=" + empty.string(), "require", "from-dir=" + bundle.string()});
  const std::string why = "the GDAL bundle at " + empty.string() + " is incomplete (no proj.db); reinstall Ostramere";
  EXPECT_EQ(run.out, "setup bundle=- bundled=0 error=" + why + "\nrequire GDAL is not available: " + why + "\n" +
                         ok_line(bundle));
  EXPECT_THAT(run.err, HasSubstr(empty.string() + " is not a GDAL bundle (no proj.db)"));
}

TEST(GdalSetUp, ShellFolderServesTheProcessWhileItIsABundle) {
  TempDir tmp;
  fs::path bundle = make_bundle(tmp.path() / "bundle");
  fs::path gone = tmp.path() / "gone";
  fs::create_directories(gone);
  // In a process whose shell folder was first set to a folder without proj.db, both set-ups fail
  // even after the shell folder names a bundle. In a fresh process whose shell folder is the
  // bundle, from-none succeeds with it.
  EXPECT_EQ(run_steps(harness(), {"shell=" + gone.string(), "for-process", "shell=" + bundle.string(), "for-process"}).out,
            "setup bundle=- bundled=0 error=" + kNoBundle + "\n" + "setup bundle=- bundled=0 error=" + kNoBundle + "\n");
  EXPECT_EQ(run_steps(harness(), {"shell=" + bundle.string(), "from-none"}).out, ok_line(bundle));
}

TEST(GdalSetUp, EnvironmentBundleWinsOverEveryCandidateAndLoadsNoPlugins) {
  TempDir tmp;
  fs::path exe = install_harness(tmp.path());
  fs::create_directories(make_bundle(tmp.path() / "bin" / "gdal-windows") / "gdalplugins");
  fs::create_directories(make_bundle(tmp.path() / "res" / "gdal-windows") / "gdalplugins");
  fs::path env = make_bundle(tmp.path() / "env");
  fs::create_directories(env / "gdalplugins");
  touch(env / "gdal_x.txt");
  // Bundles exist beside the executable and in the resource folder, yet the environment's bundle
  // is chosen and GDAL and PROJ data point at it. The driver path stays unset despite its
  // gdalplugins folder and its gdal_ file.
  auto run = run_steps(exe, {"ensure=" + (tmp.path() / "res").string(), "config", "proj-paths"},
                       {{"OSTRAMERE_GDAL_DIR", env.string()}});
  EXPECT_THAT(run.out, HasSubstr(ok_line(env)));
  EXPECT_EQ(config_value(run.out, "GDAL_DATA"), env.string());
  EXPECT_EQ(config_value(run.out, "PROJ_DATA"), env.string());
  EXPECT_EQ(config_value(run.out, "PROJ_LIB"), env.string());
  EXPECT_EQ(config_value(run.out, "GDAL_DRIVER_PATH"), "(unset)");
  EXPECT_THAT(run.out, HasSubstr("proj-paths " + env.string() + "\n"));
}

TEST(GdalSetUp, EnvironmentFolderWithoutProjDbIsIgnoredWithAWarning) {
  TempDir tmp;
  fs::path exe = install_harness(tmp.path());
  fs::path installed = make_bundle(tmp.path() / "bin" / "gdal-windows");
  fs::path empty = tmp.path() / "nodb";
  fs::create_directories(empty);
  // The environment names a folder without proj.db, so for-process fails with the no-bundle error.
  // ensure-none then falls back to the installed bundle, and the next for-process reuses it.
  auto run = run_steps(exe, {"for-process", "ensure-none", "for-process"}, {{"OSTRAMERE_GDAL_DIR", empty.string()}});
  EXPECT_EQ(run.out, "setup bundle=- bundled=0 error=" + kNoBundle + "\n" + ok_line(installed) + ok_line(installed));
  const std::string warning = "OSTRAMERE_GDAL_DIR=" + empty.string() + " has no proj.db; ignoring";
  // Once per attempt made before the set-up ran.
  auto first = run.err.find(warning);
  ASSERT_NE(first, std::string::npos) << run.err;
  auto second = run.err.find(warning, first + 1);
  ASSERT_NE(second, std::string::npos) << run.err;
  // No third warning, so the set-up that came after the success printed none.
  EXPECT_EQ(run.err.find(warning, second + 1), std::string::npos) << run.err;
}

TEST(GdalSetUp, ResourceFolderBundleComesFirst) {
  TempDir tmp;
  fs::path exe = install_harness(tmp.path());
  fs::path installed = make_bundle(tmp.path() / "bin" / "gdal-windows");
  fs::path resource = make_bundle(tmp.path() / "res" / "gdal-windows");
  fs::create_directories(resource / "gdalplugins");
  // The resource folder's bundle wins over bin's, and its gdalplugins folder becomes the driver
  // path.
  auto run = run_steps(exe, {"ensure=" + (tmp.path() / "res").string(), "config"});
  EXPECT_THAT(run.out, HasSubstr(ok_line(resource)));
  EXPECT_EQ(config_value(run.out, "GDAL_DRIVER_PATH"), (resource / "gdalplugins").string());
  // A resource folder without a bundle: the search answers.
  EXPECT_EQ(run_steps(exe, {"ensure=" + (tmp.path() / "bin").string()}).out, ok_line(installed));
}

TEST(GdalSetUp, PluginPathOfAnInstalledBundle) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> shape;
    const char* expected;  // relative to the bundle; "(unset)" for none
  };
  // A gdalplugins folder is used as the driver path, and a file beginning with gdal_ or ogr_ makes
  // the bundle folder itself the path. The match is case-sensitive, and with none of these the
  // path stays unset.
  const std::vector<Case> cases{
      {"plugins folder", [](const fs::path& b) { fs::create_directories(b / "gdalplugins"); }, "gdalplugins"},
      {"gdal_ file", [](const fs::path& b) { touch(b / "gdal_readme.txt"); }, ""},
      {"ogr_ file", [](const fs::path& b) { touch(b / "ogr_readme.txt"); }, ""},
      {"upper-case GDAL_ file", [](const fs::path& b) { touch(b / "GDAL_readme.txt"); }, "(unset)"},
      {"neither", [](const fs::path&) {}, "(unset)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root, so no copy or bundle carries over from the previous shape.
    TempDir tmp;
    fs::path exe = install_harness(tmp.path());
    fs::path bundle = make_bundle(tmp.path() / "bin" / "gdal-windows");
    c.shape(bundle);
    auto run = run_steps(exe, {"ensure-none", "config"});
    ASSERT_THAT(run.out, HasSubstr(ok_line(bundle)));
    // An empty expected value means the bundle folder itself. The override is needed because
    // bundle / "" would end with a separator.
    std::string expected = std::string(c.expected) == "(unset)" ? "(unset)" : (bundle / c.expected).string();
    if (std::string(c.expected).empty()) expected = bundle.string();
    EXPECT_EQ(config_value(run.out, "GDAL_DRIVER_PATH"), expected);
    // GDAL_DATA points at the installed bundle in every shape.
    EXPECT_EQ(config_value(run.out, "GDAL_DATA"), bundle.string());
  }
  // A bundle that is not part of the installation never gets its plug-ins loaded.
  TempDir tmp;
  fs::path elsewhere = make_bundle(tmp.path() / "elsewhere");
  fs::create_directories(elsewhere / "gdalplugins");
  // from-dir names a bundle outside the harness's candidate folders, so its gdalplugins folder is
  // left out.
  auto run = run_steps(harness(), {"from-dir=" + elsewhere.string(), "config"});
  EXPECT_EQ(config_value(run.out, "GDAL_DRIVER_PATH"), "(unset)");
}

TEST(GdalSetUp, SystemProjFolderSetsOnlyProj) {
  // Only the PROJ variables point at the system folder, while GDAL_DATA and the driver path stay
  // unset. Error logging is switched off here as well.
  auto run = run_steps(harness(), {"from-dir=" + system_proj_dir().string(), "config", "proj-paths"});
  EXPECT_THAT(run.out, HasSubstr(ok_line(system_proj_dir())));
  EXPECT_EQ(config_value(run.out, "GDAL_DATA"), "(unset)");
  EXPECT_EQ(config_value(run.out, "GDAL_DRIVER_PATH"), "(unset)");
  EXPECT_EQ(config_value(run.out, "PROJ_DATA"), system_proj_dir().string());
  EXPECT_EQ(config_value(run.out, "PROJ_LIB"), system_proj_dir().string());
  EXPECT_THAT(run.out, HasSubstr("proj-paths " + system_proj_dir().string() + "\n"));
  EXPECT_EQ(config_value(run.out, "CPL_LOG_ERRORS"), "OFF");
}

TEST(GdalSetUp, CacheAndThreadVariablesPassUnchanged) {
  TempDir tmp;
  fs::path bundle = make_bundle(tmp.path() / "bundle");
  const std::string from = "from-dir=" + bundle.string();
  // GDAL's threads are given per call, never to the whole process.
  auto defaults = run_steps(harness(), {from, "config", "call-threads"});
  // Without OSTRAMERE_GDAL_CACHEMAX the cache is 512. The per-call thread count equals
  // worker_budget.
  EXPECT_EQ(config_value(defaults.out, "GDAL_CACHEMAX"), "512");
  EXPECT_EQ(config_value(defaults.out, "GDAL_NUM_THREADS"), "(unset)");
  EXPECT_THAT(defaults.out, HasSubstr("call-threads " + std::to_string(worker_budget()) + "\n"));

  auto given = run_steps(harness(), {from, "config", "call-threads"},
                         {{"OSTRAMERE_GDAL_CACHEMAX", "12%x"}, {"OSTRAMERE_GDAL_THREADS", "ALL_CPUS"}});
  // The given values are passed on as text without checks: "12%x" as the cache and ALL_CPUS as the
  // per-call thread count.
  EXPECT_EQ(config_value(given.out, "GDAL_CACHEMAX"), "12%x");
  EXPECT_EQ(config_value(given.out, "GDAL_NUM_THREADS"), "(unset)");
  EXPECT_THAT(given.out, HasSubstr("call-threads ALL_CPUS\n"));

  // A value that is not text counts as unset.
  auto not_text = run_steps(harness(), {from, "config"}, {{"OSTRAMERE_GDAL_CACHEMAX", "\xff"}});
  // The byte 0xff is not valid text, so the default 512 is used.
  EXPECT_EQ(config_value(not_text.out, "GDAL_CACHEMAX"), "512");
}

TEST(GdalSetUp, RequireNamesTheSetUpError) {
  struct Case {
    GdalSetup setup;
    const char* text;  // nullptr: success
  };
  // Any error, even an empty one, makes require_gdal fail with that error after a fixed prefix. A
  // set-up with no error passes, and the bundle path "/b" is not checked here.
  for (const auto& [setup, text] :
       {Case{GdalSetup{std::nullopt, "x y", false}, "GDAL is not available: x y"},
        Case{GdalSetup{fs::path("/b"), "", true}, "GDAL is not available: "},
        Case{GdalSetup{fs::path("/b"), std::nullopt, true}, nullptr}}) {
    auto status = require_gdal(setup);
    if (text == nullptr) {
      EXPECT_TRUE(status);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().text(), text);
    }
  }
}

}  // namespace
}  // namespace ostramere
