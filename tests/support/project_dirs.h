// Where the tests find the build's executables and the source tree's files.
// Kept out of the test sources' flags so their compiled objects do not depend
// on where the tree is checked out (ccache shares them between checkouts).
#pragma once

#include <filesystem>

namespace ostramere::testing {

std::filesystem::path build_dir();
std::filesystem::path source_dir();

}  // namespace ostramere::testing
