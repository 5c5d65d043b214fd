#include "core/gdal/dataset_files.h"

#include <algorithm>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include "core/base/text.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

std::vector<std::string> gdal_dataset_files(const std::filesystem::path& path) {
  std::string name = path.string();
  if (ascii_lower(name).ends_with(".zip") && !name.starts_with("/vsizip/")) name = "/vsizip/" + name;
  // A failure is the reader's to explain: collected here and dropped.
  ErrorCapture quiet;
  std::vector<std::string> files;
  // Opened once for each kind: with both at once, a raster driver that
  // claims a file and fails (XYZ for a CSV of three numbers) stops GDAL
  // before the vector driver that reads it.
  for (unsigned kind : {GDAL_OF_RASTER, GDAL_OF_VECTOR}) {
    DatasetPtr ds(GDALOpenEx(name.c_str(), kind | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds) continue;
    char** list = GDALGetFileList(handle(ds));
    for (char** f = list; f && *f; ++f) {
      if (std::find(files.begin(), files.end(), *f) == files.end()) files.emplace_back(*f);
    }
    CSLDestroy(list);
  }
  CPLErrorReset();  // the reader that opens the path next starts clean
  return files;
}

}  // namespace ostramere
