// Test executables find GDAL the way the program's entry does: the bundle
// search runs once at start and fills the shell's bundle folder, so code
// under test reaches GDAL through gdal_setup_for_process() as in the program.
#include "core/gdal/gdal.h"

namespace {

const bool registered = [] {
  if (auto bundle = ostramere::find_gdal_bundle_dir()) ostramere::set_shell_bundle_dir(*bundle);
  return true;
}();

}  // namespace
