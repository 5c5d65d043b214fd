// How a program that serves commands ends: once main returns, no thread
// touches its state, however its last reply and its end interleave.
#include "app/shell/program_end.h"

#include <sched.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ipc/ipc.h"
#include "core/base/blocking_pool.h"
#include "core/gdal/gdal.h"
#include "core/json/json_write.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_fixtures.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using json::Json;

// What the page does with a vector file; the last reply comes from a
// blocking-pool task while the file's session, with its tile cache, is open.
std::vector<std::string> vector_file_lines(const fs::path& folder, int run) {
  const std::string input = (folder / "poly.geojson").string();
  const std::string output = (folder / fmt::format("out-{}.geojson", run)).string();
  return {
      "set_data_folder " + json::write(Json{{"path", (folder / "data").string()}}),
      "open_vector_layers " + json::write(Json{{"path", input}}),
      R"(vector_field_stats {"id":"$ID","table":"poly","field":"n"})",
      "read_polygons " + json::write(Json{{"path", input}}),
      "convert_file " +
          json::write(Json{{"jobId", "j"}, {"request", {{"input", input}, {"output", output}, {"format", "GeoJSON"}}}}),
  };
}

// One run of the command harness: the whole sequence on its input at once,
// as a file would give it, so the run ends right after its last reply. Its
// answers (a few KB, within the pipe's buffer) are read once it ended, so
// that no reader wakes while it ends. Answers what went wrong, empty when
// every reply is "ok" and the run exited 0.
std::string run_harness(const fs::path& folder, int run, const std::map<std::string, std::optional<std::string>>& env) {
  testing::RunningProgram harness(testing::build_dir() / "ostramere-dispatch", {"--allow-dir", folder.string(), "-"},
                                  env);
  const auto lines = vector_file_lines(folder, run);
  for (const auto& line : lines) harness.send(line);
  const int code = harness.finish();
  std::string problem;
  for (const auto& line : lines) {
    auto answer = harness.next_line();
    if (!answer || !answer->starts_with("ok ")) {
      problem = fmt::format("{} answered {}; ", line.substr(0, line.find(' ')), answer.value_or("nothing"));
      break;
    }
  }
  if (code == -1) {
    problem += fmt::format("ended by signal {} ({})", harness.end_signal(), ::strsignal(harness.end_signal()));
  } else if (code != 0) {
    problem += fmt::format("exited with {}", code);
  }
  return problem;
}

// The processors this test may use, in order.
std::vector<int> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
  }
  return out;
}

// Many short runs at once, each ending while the task that sent its last
// reply may still be letting go of what it held: every run answers all its
// lines and exits normally. Each run keeps to one processor of its own, as
// on a small machine: a thread that wakes another there often hands it the
// processor, so the end of main and the task's last steps interleave in
// every order. The allocator overwrites every block it frees (its per-thread
// cache off, which would keep freed blocks as they were), so a thread still
// reaching the state or a static object after main returned crashes its run
// rather than pass unseen.
TEST(ProgramEnd, ShortHarnessRunsEndNormallyAfterTheirLastReply) {
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir tmp;
  fs::create_directories(tmp / "data");
  testing::VectorLayerSpec poly{.name = "poly", .fields = {{"n", OFTInteger}}};
  poly.features.push_back({testing::square_wkt(10, 50, 1), {"1"}});
  testing::write_vector_file(tmp / "poly.geojson", "GeoJSON", {poly});
  const std::map<std::string, std::optional<std::string>> env{
      {"XDG_CACHE_HOME", (tmp / "cache").string()},
      {"XDG_DATA_HOME", (tmp / "share").string()},
      {"XDG_CONFIG_HOME", (tmp / "config").string()},
      {"GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165"},
  };

  constexpr int kRuns = 320;
  std::atomic<int> next{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> runners;
  for (int cpu : allowed_processors()) {
    runners.emplace_back([&, cpu] {
      // The runs started from this thread keep to its processor.
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      ::sched_setaffinity(0, sizeof one, &one);
      for (int run; (run = next++) < kRuns;) {
        std::string problem = run_harness(tmp.path(), run, env);
        if (problem.empty()) continue;
        std::lock_guard lock(mutex);
        failures.push_back(fmt::format("run {}: {}", run, problem));
      }
    });
  }
  for (auto& runner : runners) runner.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRuns << " runs failed; the first: "
                                << (failures.empty() ? "" : failures.front());
}

// The end waits for both kinds of thread: a command being delivered and a
// task of the blocking pool each count, queued or running, until done.
TEST(ProgramEnd, WaitsForTheDispatcherThreadsAndTheBlockingPool) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (BlockingPool* pool : {&dispatcher_pool(), &BlockingPool::global()}) pool->spawn([released] { released.wait(); });
  EXPECT_GE(wait_for_running_work(std::chrono::milliseconds(0)), 2u);
  release.set_value();
  EXPECT_EQ(wait_for_running_work(std::chrono::minutes(1)), 0u);
}

}  // namespace
}  // namespace ostramere
