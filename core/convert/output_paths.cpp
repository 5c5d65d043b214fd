/*
 * Path checks shared by every writer of outputs. output_folder_of checks the folder a path writes
 * into; same_file compares two paths by their normalised form and falls back to file identity on
 * disk. input_files and raster_sidecars name what GDAL reads along with an input, and
 * refuse_input_targets tests each target against all of them. stale_georeferencing and
 * shapefile_sidecars list the leftovers beside an output, keeping only those that exist.
 */
#include "core/convert/output_paths.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

namespace ostramere {

namespace fs = std::filesystem;

// "out.tif" gives "."; "/data/out.tif" gives "/data" only if that is a folder; an error from
// is_directory counts as missing.
Result<fs::path> output_folder_of(const fs::path& output) {
  if (output.empty() || !output.has_filename()) return fail("Output folder does not exist");
  fs::path parent = output.parent_path();
  if (parent.empty()) return fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) return fail("Output folder does not exist");
  return parent;
}

// weakly_canonical resolves links in the part that exists and normalises the rest, so a target not
// yet written still compares; equivalent then catches hard links and gives false on any error.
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
  // The test ignores case, so "X.SHP" also lists its sidecars, named in lower case.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".shp") {
    for (const char* side : {"shx", "dbf", "prj", "cpg", "qix"}) {
      fs::path sidecar = input;
      files.push_back(sidecar.replace_extension(side));
    }
  }
  return files;
}

namespace {

// The candidates that name something, in order, each once.
std::vector<fs::path> existing(const std::vector<fs::path>& candidates) {
  std::vector<fs::path> out;
  for (const auto& c : candidates) {
    std::error_code ec;
    // symlink_status counts a dangling link as present; the find drops repeats, for example
    // "x.ab", whose two world extensions are both "abw".
    if (fs::exists(fs::symlink_status(c, ec)) && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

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
  // A lone "." is too short; ".j" gives "jjw" and "jw".
  if (ext.size() >= 2) {
    world.push_back(fmt::format("{}{}w", ext[1], ext.back()));
    world.push_back(ext.substr(1) + "w");
  }
  return world;
}

}  // namespace

// For "x.tif": x.tif.ovr, x.tif.OVR, x.tif.msk, x.tif.MSK, x.tif.aux.xml, then x.wld, x.WLD,
// x.tfw, x.TFW, x.tifw, x.TIFW; world files replace the extension while the others extend the
// name.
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

// Every target is checked against every listed file, each check touching the disk; the first match
// fails.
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

std::vector<fs::path> stale_georeferencing(const fs::path& path) {
  std::vector<fs::path> candidates;
  for (const auto& w : world_file_extensions(path)) {
    fs::path side = path;
    candidates.push_back(side.replace_extension(w));
    fs::path side_upper = path;
    candidates.push_back(side_upper.replace_extension(upper(w)));
  }
  // Only a lower-case ".aux.xml" is looked for.
  candidates.emplace_back(path.string() + ".aux.xml");
  return existing(candidates);
}

std::vector<fs::path> shapefile_sidecars(const fs::path& shp) {
  std::vector<fs::path> candidates;
  for (const char* side : {"shx", "dbf", "prj", "cpg", "qix"}) {
    fs::path p = shp;
    candidates.push_back(p.replace_extension(side));
  }
  return existing(candidates);
}

}  // namespace ostramere
