// A child process whose standard output the parent reads line by line: the
// Linux stand-in for starting a worker of the program itself. The program is
// started by its path (posix_spawn, no PATH search, no fork of a threaded
// process), standard input and error on /dev/null, standard output on a
// close-on-exec pipe (so no sibling started meanwhile holds its write end),
// and the parent's environment with some variables replaced or added.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostramere {

struct ChildFailure {
  bool started = false;  // false: the program could not be started
  std::string text;      // the system's error text
};

// Runs `program` with `args` (after argv[0]) and hands each output line
// (without its line feed and a carriage return before it) to `on_line`,
// which answers false to stop reading. Answers the wait status of the child.
std::expected<int, ChildFailure> run_child_reading_lines(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment_changes,
    const std::function<bool(std::string_view line)>& on_line);

}  // namespace ostramere
