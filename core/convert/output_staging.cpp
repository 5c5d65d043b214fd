/*
 * Staging for conversions plus the same path checks. StagingFolder::create makes a uniquely named
 * folder with mkdtemp in a given folder, and the value removes it, with all it holds, when it is
 * destroyed; only a moved-to value owns the folder. move_into_place renames a finished file over
 * its final name, reporting failure as an I/O error, while remove_stale_georeferencing and
 * remove_shapefile_sidecars delete leftovers beside an output and ignore every error.
 * output_folder_of, same_file, input_files, raster_sidecars and refuse_input_targets behave as
 * described in their declarations.
 */
#include "core/convert/output_staging.h"
#include "core/base/atomic_file.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

namespace ostramere {

namespace fs = std::filesystem;

// A bare name gives "."; a missing parent, or one that cannot be read, fails.
Result<fs::path> output_folder_of(const fs::path& output) {
  if (output.empty() || !output.has_filename()) return fail("Output folder does not exist");
  fs::path parent = output.parent_path();
  if (parent.empty()) return fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) return fail("Output folder does not exist");
  return parent;
}

// Normalised paths are compared first, so targets not yet on disk still match; equivalent gives
// false whenever it errors.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  fs::path na = fs::weakly_canonical(fs::absolute(a), ec1);
  fs::path nb = fs::weakly_canonical(fs::absolute(b), ec2);
  if (!ec1 && !ec2 && na == nb) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

std::vector<fs::path> input_files(const fs::path& input) {
  std::vector<fs::path> files{input};
  std::string ext = input.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // Case is ignored, so "x.SHP" lists lower-case sidecars.
  if (ext == ".shp") {
    for (const char* side : {"shx", "dbf", "prj", "cpg", "qix"}) {
      fs::path sidecar = input;
      files.push_back(sidecar.replace_extension(side));
    }
  }
  return files;
}

namespace {

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The extensions of a raster's world files, lower case: "wld", then
// "<first><last>w" and "<ext>w" (x.pgw and x.pngw for x.png).
std::vector<std::string> world_file_extensions(const fs::path& path) {
  std::vector<std::string> world{"wld"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // ".png" gives "wld", "pgw", "pngw"; a bare "." adds nothing.
  if (ext.size() >= 2) {
    world.push_back(fmt::format("{}{}w", ext[1], ext.back()));
    world.push_back(ext.substr(1) + "w");
  }
  return world;
}

}  // namespace

// Overview, mask and ".aux.xml" names extend the full file name; world-file names replace its
// extension, each in lower and upper case.
std::vector<fs::path> raster_sidecars(const fs::path& input) {
  std::vector<fs::path> files;
  for (const char* suffix : {".ovr", ".msk"}) {
    files.emplace_back(input.string() + suffix);
    files.emplace_back(input.string() + upper(suffix));
  }
  files.emplace_back(input.string() + ".aux.xml");
  for (const auto& ext : world_file_extensions(input)) {
    fs::path lower = input;
    files.push_back(lower.replace_extension(ext));
    fs::path upper_case = input;
    files.push_back(upper_case.replace_extension(upper(ext)));
  }
  return files;
}

// The first target matching any input file or sidecar stops the check.
Status refuse_input_targets(const fs::path& input, std::span<const fs::path> targets) {
  auto inputs = input_files(input);
  for (auto& sidecar : raster_sidecars(input)) inputs.push_back(std::move(sidecar));
  for (const auto& target : targets) {
    for (const auto& in : inputs) {
      if (same_file(in, target)) return fail("Output must differ from the input file");
    }
  }
  return {};
}

Result<StagingFolder> StagingFolder::create(const fs::path& beside) {
  std::string pattern = (beside / ".ostramere-convert-XXXXXX").string();
  // mkdtemp rewrites the six X's in `pattern`'s own buffer and creates the folder readable only by
  // its owner; errno is read right after so nothing overwrites it.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(CoreError::io(fmt::format("cannot create a work folder in {}: {}", beside.string(),
                                          std::error_code(errno, std::generic_category()).message())));
  }
  return StagingFolder(fs::path(pattern));
}

StagingFolder::~StagingFolder() {
  // A moved-from value has an empty path, so only the owner removes the folder; removal errors are
  // ignored.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Status move_into_place(const fs::path& from, const fs::path& to) {
  // The message names the destination, not the staged file.
  const std::error_code ec = rename_into_place(from, to);
  if (ec) return fail(CoreError::io(fmt::format("cannot move {} into place: {}", to.string(), ec.message())));
  return {};
}

// Each removal ignores its error, so absent files and failures alike are passed over; one `ec`
// serves every call.
void remove_stale_georeferencing(const fs::path& path) {
  std::error_code ec;
  for (const auto& w : world_file_extensions(path)) {
    fs::path side = path;
    side.replace_extension(w);
    fs::remove(side, ec);
    fs::path side_upper = path;
    side_upper.replace_extension(upper(w));
    fs::remove(side_upper, ec);
  }
  fs::remove(fs::path(path.string() + ".aux.xml"), ec);
}

void remove_shapefile_sidecars(const fs::path& shp) {
  std::error_code ec;
  // replace_extension swaps ".shp" for each sidecar's extension, always in lower case.
  for (const char* side : {"shx", "dbf", "prj", "cpg", "qix"}) {
    fs::path p = shp;
    fs::remove(p.replace_extension(side), ec);
  }
}

}  // namespace ostramere
