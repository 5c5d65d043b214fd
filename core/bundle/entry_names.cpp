/*
 * Bundle entry names are made unique within one build through the shared taken set, and flattened
 * into work-folder file names. For example, a slug s claimed twice gives "datasets/s.gpkg" and
 * then "datasets/s-2.gpkg".
 */
#include "core/bundle/entry_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/file_slug.h"

namespace ostramere::bundle {

std::string unique_entry_path(std::string_view folder, std::string_view name, std::string_view extension,
                              TakenNames& taken) {
  const std::string slug = file_slug(name);
  std::string candidate = fmt::format("{}/{}.{}", folder, slug, extension);
  for (int n = 2; taken.contains(candidate); ++n) {
    candidate = fmt::format("{}/{}-{}.{}", folder, slug, n, extension);
  }
  taken.insert(candidate);
  return candidate;
}

std::string work_file_name(std::string_view entry) {
  std::string out(entry);
  // For example, "basemaps/roads.mbtiles" becomes "basemaps-roads.mbtiles".
  std::replace(out.begin(), out.end(), '/', '-');
  return out;
}

}  // namespace ostramere::bundle
