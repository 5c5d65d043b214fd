/*
 * Tests the desktop start-up steps: choosing the first file to open from the arguments, building
 * the App with that file pending and allowed, setting up the application folders, the main
 * window's context, and which URLs count as the program's own or as external. The local TempDir
 * creates a unique folder with mkdtemp and removes it, with everything inside, when destroyed. Its
 * file() writes a one-byte file, so existence checks see a real file. allowed() canonicalises a
 * path before looking it up, so a path typed with a "." segment still matches the stored form.
 */
#include "app/shell/startup.h"

#include "app/services/data_folder.h"
#include "app/services/paths.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/services/context.h"
#include "app/services/navigation.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ostramere-startup-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the template is kept in a mutable string
    // first.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Uses the error_code overload so the destructor does not throw, even if the folder is already
    // gone.
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) {
    std::ofstream(path / name) << "x";
    return (path / name).string();
  }
};

bool allowed(const std::set<AllowedPath>& set, const fs::path& p) {
  // Finds only an entry stored with the canonical path and the second field set to true.
  return set.contains(AllowedPath{fs::weakly_canonical(p), true});
}

}  // namespace

TEST(FileToOpenFirst, CommandLineCases) {
  TempDir dir;
  std::string a = dir.file("a.gpkg"), b = dir.file("b.gpkg");
  fs::create_directory(dir.path / "folder");
  std::string folder = (dir.path / "folder").string();
  std::string missing = (dir.path / "missing.gpkg").string();
  // link.gpkg points at b. The expected answer is the link's own path, so the link is followed
  // only to see that it reaches a file, and the typed path is what gets returned.
  fs::create_symlink(b, dir.path / "link.gpkg");
  std::string link = (dir.path / "link.gpkg").string();

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases = {
      {{a, b}, b},                                 // the last file wins
      {{a, "--open"}, std::nullopt},               // "--open" last forgets the earlier one
      {{"--open", missing}, missing},              // not tested for existence
      {{"--open", "--open", a}, a},                // the file after replaces "--open"'s value
      {{"--open", "--verbose"}, "--verbose"},      // "--open" takes anything
      {{a, folder}, a},                            // folders are ignored
      {{folder}, std::nullopt},
      {{missing}, std::nullopt},                   // a bare missing file is ignored
      {{a, "--tile-band"}, a},                     // other "--" arguments are skipped
      {{"--GDAL-CHECK", b}, b},
      {{link}, link},                              // links are followed
      {{"-", a}, a},                               // "-" is no option, and no file
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_to_open_first(c.args), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(DesktopApp, PendingFileIsKeptAsTypedAndAllowed) {
  TempDir dir;
  std::string b = dir.file("b.gpkg");
  // The path has a "." segment in it. pending_open keeps it exactly as typed, while allowed_files
  // holds a form that allowed() matches against b's canonical path.
  std::string typed = (dir.path / "." / "b.gpkg").string();
  App app = make_desktop_app(typed);
  EXPECT_EQ(app->state.pending_open.with([](auto& v) { return v; }), typed);
  EXPECT_TRUE(app->state.allowed_files.with([&](auto& s) { return allowed(s, b); }));

  App none = make_desktop_app(std::nullopt);
  EXPECT_FALSE(none->state.pending_open.with([](auto& v) { return v.has_value(); }));
  // With no file, nothing is pending and the allowed set stays empty.
  EXPECT_TRUE(none->state.allowed_files.with([](auto& s) { return s.empty(); }));
}

TEST(DesktopApp, SetupAllowsTheFoldersAndNeedsAWindow) {
  TempDir dir;
  // setup_app must create the two data folders it allows, so both exist after the call.
  AppFolders folders{dir.path / "cache" / "id", dir.path / "data" / "id", dir.path / "config" / "id"};
  AppState state;
  AppContext context = build_app_context();
  ASSERT_TRUE(setup_app(state, context, folders));
  EXPECT_TRUE(fs::is_directory(*folders.local_data));
  EXPECT_TRUE(fs::is_directory(*folders.roaming_data));
  state.allowed_dirs.with([&](auto& s) {
    EXPECT_TRUE(allowed(s, *folders.local_data));
    EXPECT_TRUE(allowed(s, *folders.roaming_data));
    // The settings folder is the back end's own, not the page's: only the
    // two application folders and the data folder are allowed.
    EXPECT_EQ(s.size(), 3u);
  });
  // The data folder resolved from this state is allowed for reading and writing. It is the third
  // of the three allowed entries counted above.
  EXPECT_TRUE(is_allowed(state, resolve_data_folder(state).value().native(), Grant::ReadWrite));

  // Folders the platform cannot name are skipped without a word.
  AppState bare;
  EXPECT_TRUE(setup_app(bare, context, AppFolders{}));

  // The same state and folders succeeded above, so the empty window list alone causes this failure
  // and its exact message.
  context.windows.clear();
  auto failed = setup_app(state, context, folders);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "no window configured");
}

TEST(AppContext, MainWindowEntry) {
  AppContext context = build_app_context();
  // Exactly one window is configured. The checks below fix its label, URL, size and minimum size.
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& w = context.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_EQ(context.product.identifier, "org.ostramere.desktop");
  // The policy string is compared whole, so any change to it, even in order or spacing, fails this
  // test.
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; img-src 'self' data: blob: ostramere: https:; media-src 'self' blob: ostramere:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'; worker-src 'self' blob:; connect-src 'self' "
            "ostramere-app: ostramere: https:; base-uri 'none'; form-action 'none'; object-src 'none'; "
            "frame-ancestors 'none'");
}

TEST(Navigation, OnlyTheProgramsOwnSchemesAreShown) {
  struct Case {
    std::string url;
    bool app;
    bool external;
  };
  // Scheme matching ignores case. Only ostramere-app and ostramere are the program's own, not a
  // longer scheme that begins the same way. http, https, mailto and tel are external, even for
  // localhost. file, data, javascript, about, relative paths and the empty string are neither.
  std::vector<Case> cases = {
      {"ostramere-app://localhost/index.html", true, false},
      {"OSTRAMERE-APP://localhost/x", true, false},
      {"ostramere://localhost/tile/a/0/0/0/0", true, false},
      {"http://localhost:1420/", false, true},  // any local process could serve this
      {"http://ostramere.localhost/", false, true},
      {"https://example.org/", false, true},
      {"HTTPS://example.org/", false, true},
      {"mailto:someone@example.org", false, true},
      {"tel:+4312345", false, true},
      {"file:///etc/passwd", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"javascript:alert(1)", false, false},
      {"about:blank", false, false},
      {"ostramere-apps://localhost/", false, false},
      {"/relative/path", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_url(c.url), c.app) << c.url;
    EXPECT_EQ(is_external_url(c.url), c.external) << c.url;
  }
}

}  // namespace ostramere
