/*
 * Starts a program by path and hands its standard output to a callback line by line.
 * child_environment and pointers build the null-terminated argv and environment arrays, and
 * FileActions owns the spawn file-action list on every exit path. The parent reads the pipe until
 * end of file or until the callback declines, then waits for the child and answers its raw wait
 * status.
 */
#include "core/base/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ostramere {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : changes) {
      // An entry matches only as "NAME=": with LANG changed, "LANG=de" is dropped but
      // "LANGUAGE=de" is kept, since its byte after the name is 'U'.
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') replaced = true;
    }
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
  return out;
}

// The pointers aim into `strings`, which must outlive the result and must not grow while it is
// used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

std::expected<int, ChildFailure> run_child_reading_lines(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment_changes,
    const std::function<bool(std::string_view line)>& on_line) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(ChildFailure{false, errno_text(errno)});
  FileActions actions;
  int err = actions.ok() ? 0 : ENOMEM;
  if (!err) err = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // dup2 onto descriptor 1 leaves the copy without close-on-exec, so only standard output keeps
  // the pipe across exec.
  if (!err) err = posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], 1);
  if (!err) err = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv_strings{program.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(environment_changes);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);
  pid_t pid = -1;
  if (!err) err = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  ::close(pipe_fds[1]);
  if (err) {
    ::close(pipe_fds[0]);
    return std::unexpected(ChildFailure{false, errno_text(err)});
  }

  std::string pending;
  char buffer[4096];
  bool reading = true;
  while (reading) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!on_line(line)) {
        reading = false;
        break;
      }
    }
    // Keeps only the unfinished tail, so bytes after the last line feed at the end of output never
    // reach on_line.
    pending.erase(0, start);
  }
  ::close(pipe_fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(ChildFailure{true, errno_text(errno)});
  }
  // A raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS.
  return status;
}

}  // namespace ostramere
