/*
 * Tests how the program chooses its mode from the command line, how the one-line GDAL report is
 * worded, and how the built program behaves when run as a child process. choose_mode and
 * gdal_check_line are checked as plain functions on prepared inputs. The SelfCheck fixture runs
 * the built executable and adds a fixed list of environment names on top of each test's own
 * overrides. Expected reports are built from the GDAL version and data folder that this test
 * process finds through gdal_setup_for_process, so the test and the child must see the same
 * installation.
 */
#include "app/shell/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gdal.h>

#include "core/gdal/gdal.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::TempDir;

// --gdal-check is chosen over --gdal-check-text and --tile-band wherever it stands. The first
// --tile-band that has an argument after it wins, and a --tile-band with nothing after it is
// ignored. Matching is on the whole argument and is case-sensitive, so --GDAL-CHECK and
// --gdal-check=1 leave the mode at Desktop. The first element is scanned like any other.
TEST(EntryMode, ChosenByWholeArgumentsInAFixedOrder) {
  struct Case {
    std::vector<std::string> args;
    EntryMode mode;
    // Stays empty unless the mode is TileBand. In that case it holds the argument after the chosen
    // --tile-band, so "a.json" and not "b.json".
    std::string job = "";
  };
  const std::vector<Case> cases{
      {{"ostramere"}, EntryMode::Desktop},
      {{"ostramere", "--gdal-check"}, EntryMode::GdalCheck},
      {{"ostramere", "--gdal-check-text"}, EntryMode::GdalCheckText},
      {{"ostramere", "--gdal-check-text", "--gdal-check"}, EntryMode::GdalCheck},
      {{"ostramere", "--tile-band", "job.json", "--gdal-check"}, EntryMode::GdalCheck},
      {{"ostramere", "--tile-band", "a.json", "--tile-band", "b.json"}, EntryMode::TileBand, "a.json"},
      {{"ostramere", "--tile-band"}, EntryMode::Desktop},
      {{"ostramere", "--GDAL-CHECK"}, EntryMode::Desktop},
      {{"ostramere", "--gdal-check=1"}, EntryMode::Desktop},
      {{"ostramere", "--open", "x.ketlo"}, EntryMode::Desktop},
      {{"--gdal-check-text"}, EntryMode::GdalCheckText},  // the program path counts too
  };
  for (const auto& c : cases) {
    auto choice = choose_mode(c.args);
    EXPECT_EQ(choice.mode, c.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(choice.job_file, c.job) << ::testing::PrintToString(c.args);
  }
}

TEST(EntryMode, OneLineReport) {
  // Builds a status whose location is always /opt/bundle, so each case varies only in
  // availability, version and missing drivers.
  auto status = [](bool available, std::string version, std::vector<std::string> missing) {
    GdalStatus s;
    s.available = available;
    s.version = std::move(version);
    s.location = "/opt/bundle";
    s.missing_drivers = std::move(missing);
    return s;
  };
  struct Case {
    GdalStatus status;
    const char* line;
  };
  // When the status is available, the line gives the version, a count of 6 checked drivers, the
  // data location, and any missing drivers after "without". When it is unavailable with the
  // version "not loaded", the line is only the location. Otherwise the line says the GDAL is
  // incomplete and lists the missing drivers, if there are any.
  const std::vector<Case> cases{
      {status(true, "GDAL 3.6.2", {}), "GDAL 3.6.2 is ready (6 drivers checked; data in /opt/bundle)"},
      {status(true, "GDAL 3.6.2", {"JP2OpenJPEG", "OpenFileGDB"}),
       "GDAL 3.6.2 is ready (6 drivers checked; data in /opt/bundle; without JP2OpenJPEG, OpenFileGDB)"},
      {status(false, "not loaded", {"GTiff"}), "/opt/bundle"},
      {status(false, "GDAL 3.6.2", {"MBTiles", "WEBP"}),
       "GDAL 3.6.2 loaded from /opt/bundle but is incomplete; missing drivers: MBTiles, WEBP"},
      {status(false, "GDAL 3.6.2", {}), "GDAL 3.6.2 loaded from /opt/bundle but is incomplete"},
  };
  for (const auto& c : cases) EXPECT_EQ(gdal_check_line(c.status), c.line);
}

// The shipped program, run as a user would (no window, no display needed).
class SelfCheck : public ::testing::Test {
 protected:
  static ProgramRun run(const std::vector<std::string>& args,
                        std::map<std::string, std::optional<std::string>> env = {}) {
    // Each listed name gets a nullopt entry unless the caller already gave one. try_emplace never
    // overwrites, so a test's own GDAL_SKIP or OSTRAMERE_GDAL_DIR value is kept.
    for (const char* name : {"OSTRAMERE_GDAL_DIR", "APPDIR", "GDAL_SKIP", "DISPLAY", "WAYLAND_DISPLAY"}) {
      env.try_emplace(name, std::nullopt);
    }
    return testing::run_program(testing::build_dir() / "ostramere", args, env);
  }
  // Sets up GDAL in this test process and returns its --version text, which the child's report
  // must begin with.
  static std::string version() {
    EXPECT_TRUE(require_gdal(gdal_setup_for_process()));
    return GDALVersionInfo("--version");
  }
};

TEST_F(SelfCheck, TextReportOfTheSystemGdal) {
  ProgramRun r = run({"--gdal-check-text"});
  EXPECT_EQ(r.exit_code, 0);
  // With no bundle variable set, the data location in the report is the system PROJ folder.
  EXPECT_EQ(r.out, version() + " is ready (6 drivers checked; data in " + system_proj_dir().string() + ")\n");
  EXPECT_EQ(r.err, "");  // nothing is logged in a self-check

  // Skipping JP2OpenJPEG still gives "ready" and exit code 0, with the skipped driver named at the
  // end of the line.
  ProgramRun skipped = run({"--gdal-check-text"}, {{"GDAL_SKIP", "JP2OpenJPEG"}});
  EXPECT_EQ(skipped.exit_code, 0);
  EXPECT_THAT(skipped.out, ::testing::EndsWith("; without JP2OpenJPEG)\n"));
}

TEST_F(SelfCheck, JsonReportOfAnIncompleteGdal) {
  // Both argument lists give the JSON report, because --gdal-check wins. With WEBP skipped, the
  // check exits with code 1.
  for (auto args : {std::vector<std::string>{"--gdal-check"}, {"--gdal-check-text", "--gdal-check"}}) {
    ProgramRun r = run(args, {{"GDAL_SKIP", "WEBP"}});
    EXPECT_EQ(r.exit_code, 1);
    // The prefix is compared exactly up to the opening quote of proj_version, whose value depends
    // on the installation. The regex then only requires a non-empty geos_version as the last key.
    const std::string head = "{\n  \"available\": false,\n  \"version\": \"" + version() +
                             "\",\n  \"location\": \"" + system_proj_dir().string() +
                             "\",\n  \"bundled\": true,\n  \"mbtiles_driver\": true,\n  \"webp_driver\": false,\n"
                             "  \"missing_drivers\": [\n    \"WEBP\"\n  ],\n  \"geos\": true,\n  \"proj_version\": \"";
    EXPECT_THAT(r.out, ::testing::StartsWith(head));
    EXPECT_THAT(r.out, ::testing::MatchesRegex(".*\"geos_version\": \"[^\"]+\"\n}\n"));
  }
  // The same incomplete GDAL in text form also exits with code 1 and names the missing driver.
  ProgramRun text = run({"--gdal-check-text"}, {{"GDAL_SKIP", "WEBP"}});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.out,
            version() + " loaded from " + system_proj_dir().string() + " but is incomplete; missing drivers: WEBP\n");
}

// A folder named by OSTRAMERE_GDAL_DIR that holds proj.db becomes the data location. A symlink to
// the system proj.db is enough to qualify it.
TEST_F(SelfCheck, PrivateBundleNamedByTheEnvironmentWins) {
  TempDir tmp;
  fs::path bundle = tmp.path() / "bundle";
  fs::create_directories(bundle);
  fs::create_symlink(system_proj_dir() / "proj.db", bundle / "proj.db");
  ProgramRun r = run({"--gdal-check-text"}, {{"OSTRAMERE_GDAL_DIR", bundle.string()}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, version() + " is ready (6 drivers checked; data in " + bundle.string() + ")\n");

  // A folder without proj.db is passed over for the normal candidates.
  ProgramRun ignored = run({"--gdal-check-text"}, {{"OSTRAMERE_GDAL_DIR", tmp.path().string()}});
  EXPECT_EQ(ignored.exit_code, 0);
  EXPECT_THAT(ignored.out, ::testing::HasSubstr("data in " + system_proj_dir().string() + ")"));
}

TEST_F(SelfCheck, BandWorkerFailsWithItsOwnErrorLine) {
  // The program's own mode and the small worker built beside it alike.
  for (const char* exe : {"ostramere", "ostramere-tile-band"}) {
    // Called directly with an empty environment map instead of through run(). Each executable must
    // exit with code 1 on a job file that does not exist.
    ProgramRun r = testing::run_program(testing::build_dir() / exe, {"--tile-band", "/nonexistent/job.json"}, {});
    EXPECT_EQ(r.exit_code, 1) << exe;
    EXPECT_THAT(r.out, ::testing::StartsWith("E cannot read band spec: ")) << exe;
    // find returns the index of the first newline. When that index is size minus 1, the only
    // newline is the last character, so the output is exactly one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << exe;
  }
}

}  // namespace
}  // namespace ostramere
