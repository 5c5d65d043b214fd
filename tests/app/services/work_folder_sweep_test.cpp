// Work folders and half-written outputs left by a killed program are removed
// by the next start, while those of a program still running stay: real
// programs (the command harness holding archives open, downloading, tiling,
// a KMZ being read), real signals.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/services/app_folders.h"
#include "core/json/json_write.h"
#include "core/vector/vectors.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/local_web.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/staged.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Waits up to 30 s for `ready`, looking every 20 ms.
bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 1500; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

std::set<fs::path> partials_under(const fs::path& folder) {
  auto found = testing::partial_leftovers(folder);
  return {found.begin(), found.end()};
}

fs::path harness() { return testing::build_dir() / "ostramere-dispatch"; }

}  // namespace

TEST(WorkFolderSweep, AStartRemovesWhatAKilledProgramLeftAndSparesARunningOne) {
  testing::TempDir tmp;
  testing::write_archive(tmp / "a.zip", testing::ArchiveSpec{});
  const fs::path backups = tmp / "cache" / std::string(kAppId) / "backups";
  const std::map<std::string, std::optional<std::string>> env = {{"XDG_CACHE_HOME", (tmp / "cache").string()}};
  const fs::path harness = testing::build_dir() / "ostramere-dispatch";
  const std::vector<std::string> args = {"--allow-file", (tmp / "a.zip").string(), "-"};
  const std::string open = "open_backup " + json::write(json::Json{{"path", (tmp / "a.zip").string()}});

  testing::RunningProgram killed(harness, args, env);
  ASSERT_TRUE(killed.ask(open).value_or("").starts_with("ok ")) << "first program";
  const std::set<std::string> first = testing::folder_names(backups);
  ASSERT_EQ(first.size(), 2u);  // the folder and its lock file

  testing::RunningProgram running(harness, args, env);
  ASSERT_TRUE(running.ask(open).value_or("").starts_with("ok ")) << "second program";
  std::set<std::string> second;
  for (const auto& name : testing::folder_names(backups)) {
    if (!first.contains(name)) second.insert(name);
  }
  ASSERT_EQ(second.size(), 2u);

  killed.kill(SIGKILL);
  EXPECT_EQ(testing::folder_names(backups).size(), 4u);  // nothing removed the killed program's folder

  // A third program starts (and ends at once): the killed one's folder goes.
  auto start = testing::run_program(harness, {"-"}, env);
  EXPECT_EQ(start.exit_code, 0) << start.err;
  EXPECT_EQ(testing::folder_names(backups), second);

  // The running program still reads its archive, and cleans up at its end.
  EXPECT_TRUE(running.ask("list_files {\"id\":\"$ID\"}").value_or("").starts_with("ok ["));
  EXPECT_EQ(running.finish(), 0);
  EXPECT_TRUE(testing::folder_names(backups).empty());
}

}  // namespace ostramere

namespace ostramere {

namespace fs = std::filesystem;

TEST(WorkFolderSweep, ADownloadKilledMidBodyIsSweptAndARunningOneKept) {
  testing::TempDir tmp;
  const fs::path downloads = tmp / "downloads";
  fs::create_directories(downloads);
  const Env env = {{"XDG_CACHE_HOME", (tmp / "cache").string()}};
  // A body that trickles until the test lets go (or the client leaves).
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto& web = testing::LocalWeb::instance();
  web.route("/sweep/slow.zip", [release](const testing::HttpRequest&, testing::HttpExchange& ex) {
    if (!ex.start_stream({{"Content-Length", "100000000"}})) return;
    const std::string piece(4096, 'x');
    while (!*release && ex.send(piece)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  const std::string download =
      "download_dataset " + json::write(json::Json{{"jobId", "d"}, {"url", web.url("/sweep/slow.zip")},
                                                   {"kind", "vector"}, {"root", downloads.string()}});
  const std::vector<std::string> args = {"--allow-dir", downloads.string(), "-"};

  testing::RunningProgram killed(harness(), args, env);
  ASSERT_TRUE(killed.send(download));
  ASSERT_TRUE(wait_until([&] { return partials_under(downloads).size() == 1; }));
  const std::set<fs::path> first = partials_under(downloads);
  testing::RunningProgram running(harness(), args, env);
  ASSERT_TRUE(running.send(download));
  ASSERT_TRUE(wait_until([&] { return partials_under(downloads).size() == 2; }));

  killed.kill(SIGKILL);
  EXPECT_EQ(partials_under(downloads).size(), 2u);  // nothing removed the killed one's file
  auto start = testing::run_program(harness(), {"-"}, env);
  EXPECT_EQ(start.exit_code, 0) << start.err;
  const std::set<fs::path> left = partials_under(downloads);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(first.contains(*left.begin()));  // the running download's file stays

  *release = true;
  EXPECT_TRUE(running.next_line().value_or("").starts_with("err Download of ")) << "the body ended short";
  EXPECT_EQ(running.finish(), 0);
  // Neither download left a folder: the sweep took the killed one's, the
  // failure its own.
  EXPECT_TRUE(testing::folder_names(downloads).empty());
  EXPECT_TRUE(testing::folder_names(tmp / "cache" / std::string(kAppId) / "partials").empty());
}

TEST(WorkFolderSweep, AKmzUnpackedByAKilledRunIsSweptByTheNextStart) {
  testing::TempDir tmp;
  const fs::path local = tmp / "cache";
  const fs::path system_tmp = tmp / "tmp";
  fs::create_directories(system_tmp);
  const fs::path kmz = testing::write_zip(tmp / "a.kmz", {{"doc.kml", testing::kml_document("a")}});
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TMPDIR", system_tmp.c_str(), 1);
    take_over_local_data(local);
    // Killed while the document is unpacked, as a conversion of it runs.
    auto resolved = resolve_vector_source(kmz.string());
    if (!resolved || !fs::exists(resolved->path)) ::_exit(3);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(testing::folder_names(system_tmp).empty()) << "nothing out of the sweep's reach";

  remove_abandoned_work_folders(local);
  EXPECT_TRUE(testing::folder_names(local / "jobs").empty());
}

TEST(WorkFolderSweep, ATilingKilledWhileItsBandsRunIsSweptFromBesideItsOutput) {
  testing::TempDir tmp;
  const fs::path in = testing::write_geotiff(tmp / "in.tif", testing::mercator_zoom16_spec(2048));
  const fs::path out = tmp / "out";
  const fs::path target = tmp.write("out/base.mbtiles", "old basemap");
  // Band workers that never finish their band while the test looks.
  const fs::path slow = tmp.write("slow.sh", "#!/bin/sh\nsleep 5\n");
  fs::permissions(slow, fs::perms::owner_all);
  const Env env = {{"XDG_CACHE_HOME", (tmp / "cache").string()},
                   {"OSTRAMERE_WORKER_EXE", slow.string()},
                   {"OSTRAMERE_BANDS", "2"},
                   {"OSTRAMERE_SERIAL", std::nullopt},
                   {"OSTRAMERE_KEEP_TEMP", std::nullopt}};
  // Two bands run apart only with a budget of two workers: plan as an
  // eight-processor machine does, also on a two-processor one.
  testing::RunningProgram killed(
      harness(), {"--processors", "8", "--allow-file", in.string(), "--allow-dir", out.string(), "-"}, env);
  const json::Json options = {{"input_path", in.string()}, {"output_path", target.string()}, {"format", "png"},
                              {"min_zoom", 13}, {"max_zoom", 16}, {"threads", 2}};
  ASSERT_TRUE(killed.send("convert_raster " + json::write(json::Json{{"jobId", "t"}, {"options", options}})));
  // The staged output's folder, with the band folder of the running bands.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& staging : partials_under(out)) {
      for (const auto& name : testing::folder_names(staging)) {
        if (name.starts_with("ostramere-bands-")) return true;
      }
    }
    return false;
  }));

  killed.kill(SIGKILL);
  EXPECT_EQ(testing::folder_names(out).size(), 2u);  // the old output and the staging folder
  auto start = testing::run_program(harness(), {"-"}, env);
  EXPECT_EQ(start.exit_code, 0) << start.err;
  EXPECT_EQ(testing::folder_names(out), std::set<std::string>{"base.mbtiles"});
  EXPECT_EQ(testing::read_all(target), "old basemap");
  EXPECT_TRUE(testing::folder_names(tmp / "cache" / std::string(kAppId) / "jobs").empty());
}

}  // namespace ostramere
