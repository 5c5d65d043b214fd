// Runs a program as a child process with a chosen environment and collects
// its exit code and output (for tests of the executables themselves).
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

}  // namespace ostramere::testing
