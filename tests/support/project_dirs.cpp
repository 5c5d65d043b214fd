/*
 * Returns the build and source directories fixed at compile time by the OSTRAMERE_BUILD_DIR and
 * OSTRAMERE_SOURCE_DIR definitions.
 */
#include "tests/support/project_dirs.h"

namespace ostramere::testing {

std::filesystem::path build_dir() { return OSTRAMERE_BUILD_DIR; }
std::filesystem::path source_dir() { return OSTRAMERE_SOURCE_DIR; }

}  // namespace ostramere::testing
