/*
 * Tests run_job and Job, which give a long task a private work folder under the jobs folder and a
 * staged path for each output, then put the output in place only when the task succeeds.
 * SeenEvents snapshots the target file with every event, showing that the "done" progress is held
 * back until the new output is there and is never sent on failure. The failure cases check that
 * errors and exceptions leave the old output and an empty jobs folder, and that messages name the
 * chosen output rather than the staged one. A forked child checks clean-up at program exit and
 * after SIGKILL.
 */
#include "app/jobs/job.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <functional>
#include <fstream>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/harness_client.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::TempDir;

namespace {

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The events of a job, each with what the output held when it arrived.
struct SeenEvents : EventSink {
  // The file whose current contents are appended to each recorded event.
  fs::path output;
  std::vector<std::string> seen;
  bool emit(const std::string& event, const std::string& payload) override {
    seen.push_back(event + " " + payload + " / " + testing::read_all(output));
    return true;
  }
};

// A toy long job: an intermediate file in the work folder, progress, the
// output written at its staged path only, and the closing report.
Status copy_upper(Job& job, const fs::path& input, const fs::path& target) {
  // Only the staged path is written; the target keeps its old text until run_job finishes, as the
  // tests check.
  OST_TRY(fs::path staged, job.stage_output(target));
  std::string text = testing::read_all(input);
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_text(job.work_dir() / "step.txt", text);
  // Reaches the window as convert:progress with phase write and percent 50, as the expected events
  // show.
  job.sink()("write", 50);
  write_text(staged, testing::read_all(job.work_dir() / "step.txt"));
  job.sink()("done", 100);
  return {};
}

struct JobTest : ::testing::Test {
  TempDir tmp;
  std::shared_ptr<SeenEvents> events = std::make_shared<SeenEvents>();
  App app = testing::make_app(events);
  fs::path local = tmp / "local";
  fs::path jobs = local / "jobs";
  fs::path out = tmp / "out";
  fs::path input = tmp / "in.txt";

  // The target starts as "old" so each test can tell whether it was replaced.
  void SetUp() override {
    fs::create_directories(out);
    write_text(input, "field notes");
    write_text(out / "notes.txt", "old");
    events->output = out / "notes.txt";
  }
};

}  // namespace

TEST_F(JobTest, ASuccessfulJobLeavesOnlyItsOutputAndSaysDoneOnceItIsThere) {
  fs::path seen_work;
  auto r = run_job(app, "j1", "toy", [&](Job& job) -> Status {
    seen_work = job.work_dir();
    EXPECT_EQ(job.id(), "j1");
    // The work folder's parent is compared with the canonical jobs folder, so any link in the
    // temporary path does not matter.
    EXPECT_EQ(seen_work.parent_path(), fs::canonical(jobs));
    EXPECT_TRUE(seen_work.filename().string().starts_with("toy-"));
    OST_CHECK(copy_upper(job, input, out / "notes.txt"));
    EXPECT_EQ(testing::read_all(out / "notes.txt"), "old");  // untouched until the job is whole
    return {};
  }, jobs);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(testing::read_all(out / "notes.txt"), "FIELD NOTES");
  EXPECT_EQ(testing::folder_names(out), std::set<std::string>{"notes.txt"});
  EXPECT_FALSE(fs::exists(seen_work));
  EXPECT_TRUE(testing::folder_names(jobs).empty());
  // The write event still sees the old text, while done already sees the new one. The done event
  // that copy_upper sent inside the job therefore arrives only after the output was put in place.
  EXPECT_EQ(events->seen, (std::vector<std::string>{
                              R"(convert:progress {"job_id":"j1","phase":"write","percent":50} / old)",
                              R"(convert:progress {"job_id":"j1","phase":"done","percent":100} / FIELD NOTES)"}));
}

TEST_F(JobTest, AFailedJobLeavesNothingNamesTheUsersOutputAndTheOldOutputStands) {
  struct Case {
    std::string name;
    std::function<Status(Job&)> steps;
    std::string error;  // empty: an exception escapes
  };
  const std::vector<Case> cases = {
      {"error value",
       [&](Job& job) -> Status {
         OST_CHECK(copy_upper(job, input, out / "notes.txt"));
         return fail("The source has no layer.");
       },
       "The source has no layer."},
      {"exception",
       [&](Job& job) -> Status {
         OST_CHECK(copy_upper(job, input, out / "notes.txt"));
         throw std::runtime_error("driver crashed");
       },
       ""},
      {"output never written",
       [&](Job& job) -> Status {
         // Staging alone creates no file, so finishing the job fails with an I/O error on the
         // target path.
         OST_CHECK(job.stage_output(out / "notes.txt"));
         return {};
       },
       "I/O error: " + (out / "notes.txt").string() + ": No such file or directory"},
      // A writer's message names the file it was writing: the user sees the
      // output they chose, not the hidden staging folder.
      {"staged path in the message",
       [&](Job& job) -> Status {
         OST_TRY(fs::path staged, job.stage_output(out / "notes.txt"));
         return fail(CoreError::io("Attempt to create " + staged.string() + " failed"));
       },
       "I/O error: Attempt to create " + (out / "notes.txt").string() + " failed"},
  };
  for (const auto& c : cases) {
    events->seen.clear();
    if (c.error.empty()) {
      // The exception passes out of run_job unchanged, and the checks below still find the
      // clean-up done.
      EXPECT_THROW((void)run_job(app, "j2", "toy", c.steps, jobs), std::runtime_error) << c.name;
    } else {
      auto r = run_job(app, "j2", "toy", c.steps, jobs);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(testing::read_all(out / "notes.txt"), "old") << c.name;
    EXPECT_EQ(testing::folder_names(out), std::set<std::string>{"notes.txt"}) << c.name;
    EXPECT_TRUE(testing::folder_names(jobs).empty()) << c.name;
    // No event may carry the done phase, though copy_upper sends one in the first two cases.
    for (const auto& e : events->seen) EXPECT_EQ(e.find("\"done\""), std::string::npos) << c.name;
  }
}

TEST_F(JobTest, AProgramEndCleansUpRunningJobsAndAKillLeavesThemToTheNextStart) {
  // exit: the normal end of the program; SIGKILL: no clean-up at all.
  for (int how : {0, SIGKILL}) {
    // A child process, so exit and SIGKILL end only the child while the parent checks what is left
    // on disk.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      take_over_local_data(local);
      auto job = Job::start(app, "j3", "toy", jobs);
      // Exit code 3 marks a setup failure, which the exit status checks below then report.
      if (!job || !copy_upper(**job, input, out / "notes.txt")) ::_exit(3);
      if (how == SIGKILL) ::kill(::getpid(), SIGKILL);
      std::exit(0);  // mid-job, the job never ends on its own
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(testing::read_all(out / "notes.txt"), "old");
    if (how == 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(testing::folder_names(jobs).size(), 2u);  // the folder and its lock
      ASSERT_EQ(testing::partial_leftovers(out).size(), 1u);  // the staged output beside the target
      // Removes what the killed child left: the work folder, its lock, and the staged output
      // beside the target.
      remove_abandoned_work_folders(local);
    }
    EXPECT_TRUE(testing::folder_names(jobs).empty());
    EXPECT_TRUE(testing::folder_names(local / "partials").empty());
    EXPECT_EQ(testing::folder_names(out), std::set<std::string>{"notes.txt"});
  }
}

}  // namespace ostramere
