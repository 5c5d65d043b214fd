// Work folders left by a killed program are removed by the next start, while
// those of a program still running stay: real programs (the command harness
// holding archives open), real signals.
#include <csignal>
#include <set>

#include <gtest/gtest.h>

#include "app/services/app_folders.h"
#include "core/json/json_write.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"

namespace ostramere {

namespace fs = std::filesystem;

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
