/*
 * Starts child programs with posix_spawn for tests. run_program sends standard input from
 * /dev/null and standard output and error into files in a temporary folder, waits, then reads both
 * files back. RunningProgram keeps pipes to the child's input and output and talks to it a line at
 * a time, buffering any output that arrives past a newline. Both merge this process's environment
 * with the requested changes, and both keep the argument and environment strings alive in
 * SpawnStrings for the spawn call.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace ostramere::testing {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

namespace {

// Entries without "=" are dropped. The changes apply after the inherited variables, so a value
// overrides and none removes; {"HOME": none, "X": "1"} gives everything inherited except HOME,
// plus X=1. The map orders the result by name.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) merged[k] = *v;
    else merged.erase(k);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

// Strings kept together with the null-ended array of pointers into them that
// posix_spawn takes for the arguments and the environment.
class SpawnStrings {
 public:
  explicit SpawnStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
    // The pointers stay valid because strings_ never changes after this and the class cannot be
    // copied.
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  SpawnStrings(const fs::path& program, const std::vector<std::string>& args)
      : SpawnStrings([&] {
          // argv[0] is the program path, followed by the arguments; posix_spawn takes that path as
          // given, without searching PATH.
          std::vector<std::string> all{program.string()};
          all.insert(all.end(), args.begin(), args.end());
          return all;
        }()) {}
  SpawnStrings(const SpawnStrings&) = delete;
  SpawnStrings& operator=(const SpawnStrings&) = delete;

  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace

RunningProgram::RunningProgram(const fs::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env) {
  const SpawnStrings argv(program, args);
  const SpawnStrings envp(environment_with(env));

  // Ignored for the whole process, so writing to a child that has exited makes send return false
  // instead of ending the test process.
  std::signal(SIGPIPE, SIG_IGN);  // a program that died answers none, not a signal
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the copies that dup2 places on 0 and
  // 1 stay open across exec.
  if (::pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv.get()[0], &actions, nullptr, argv.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    throw std::runtime_error("cannot start " + program.string());
  }
  pid_ = pid;
  in_ = to_child[1];
  out_ = from_child[0];
}

RunningProgram::~RunningProgram() {
  // kill also waits for the child and clears pid_.
  if (pid_ > 0) kill(SIGKILL);
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

std::optional<std::string> RunningProgram::ask(const std::string& line) {
  if (!send(line)) return std::nullopt;
  return next_line();
}

bool RunningProgram::send(const std::string& line) {
  std::string text = line + "\n";
  for (std::size_t sent = 0; sent < text.size();) {
    ssize_t n = ::write(in_, text.data() + sent, text.size() - sent);
    // A short write carries on from where it stopped; zero or an error means the child no longer
    // reads.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> RunningProgram::next_line() {
  while (true) {
    // Lines already buffered are answered before reading more, so one read that holds several
    // lines serves several calls, and text after the last newline waits for the next read.
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string answer = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return answer;
    }
    char chunk[65536];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At the end of output, or on a read error, an unfinished line is not returned.
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

void RunningProgram::kill(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  // waitpid is retried when a signal interrupts it; pid_ then becomes -1, so a later kill or the
  // destructor does nothing.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int RunningProgram::finish() {
  // Closing input first means a program that reads lines sees end-of-file.
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // end_signal_ is set only when a signal ended the program; any end other than a normal exit
  // answers -1.
  if (WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env) {
  const SpawnStrings argv(program, args);
  const SpawnStrings envp(environment_with(env));

  // The TempDir lives until the function returns, so the files are read before the folder goes.
  TempDir outputs;
  const std::string out_path = (outputs.path() / "out").string();
  const std::string err_path = (outputs.path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv.get()[0], &actions, nullptr, argv.get(), envp.get());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program.string());
  int status = 0;
  // Retries until waitpid succeeds.
  while (waitpid(pid, &status, 0) < 0) {
  }
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in KiB and is the peak for the whole process, not its current use.
  return usage.ru_maxrss;
}

}  // namespace ostramere::testing
