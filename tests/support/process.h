// Runs a program as a child process with a chosen environment and collects
// its exit code and output (for tests of the executables themselves), and
// tells how much memory this test process has held.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ostramere::testing {

struct ProgramRun {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

// `env` changes the inherited environment: a value sets the variable, none
// removes it. Standard input is /dev/null.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {});

// A program kept running with its standard input and output on pipes, for
// tests that talk to it a line at a time (the sequence mode of the command
// harness). Standard error goes to /dev/null. The destructor kills the
// program if it still runs.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int pid() const { return pid_; }
  // Sends one line and answers the next line of output (without its end);
  // none when the output ended.
  std::optional<std::string> ask(const std::string& line);
  // The two halves of `ask`, for a line whose answer comes later (a long
  // command the test interrupts): false when the program no longer reads.
  bool send(const std::string& line);
  std::optional<std::string> next_line();
  // Sends the signal and waits for the end.
  void kill(int signal);
  // Closes the program's input and answers its exit code (-1: no normal end).
  int finish();
  // The signal that ended the program, once `finish` answered -1; else 0.
  int end_signal() const { return end_signal_; }

 private:
  int pid_ = -1;
  int end_signal_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// The most memory this process has held so far, in KiB: a rise across a
// call bounds what the call took.
long peak_resident_kib();

}  // namespace ostramere::testing
