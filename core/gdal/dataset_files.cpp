#include "core/gdal/dataset_files.h"

#include <algorithm>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include "core/base/text.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// The folder's entries GDAL may find by name beside a file: its regular
// files and folders (links followed). GDAL looks for some of its neighbours
// under names of their own (a satellite's "METADATA.DIM", "{stem}_rpc.txt")
// while it lists the files; a pipe under such a name would hold the listing
// for ever, and it is no file GDAL could read anyway.
CPLStringList readable_siblings(const fs::path& file) {
  CPLStringList names;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) || it->is_directory(type_ec)) names.AddString(it->path().filename().c_str());
  }
  return names;
}

// Vector drivers that read their one file and never a neighbour, and parse
// the whole file when they open it. A file one of them claims lists only
// itself, so it is not opened a second time to be told so.
bool read_alone_as_vector_data(const std::string& name, const CPLStringList& siblings) {
  static const char* const kAlone[] = {"GeoJSON", "GeoJSONSeq", "ESRIJSON", "TopoJSON", "KML", "GPX", nullptr};
  return GDALIdentifyDriverEx(name.c_str(), GDAL_OF_VECTOR, kAlone, siblings.List()) != nullptr;
}

}  // namespace

std::vector<std::string> gdal_dataset_files(const fs::path& path) {
  std::string name = path.string();
  const bool archive = ascii_lower(name).ends_with(".zip") && !name.starts_with("/vsizip/");
  if (archive) name = "/vsizip/" + name;
  std::error_code ec;
  // GDAL lists an archive's members and a folder's files itself.
  const CPLStringList siblings = archive || fs::is_directory(path, ec) ? CPLStringList() : readable_siblings(path);
  // A failure is the reader's to explain: collected here and dropped.
  ErrorCapture quiet;
  std::vector<std::string> files;
  // Opened once for each kind: with both at once, a raster driver that
  // claims a file and fails (XYZ for a CSV of three numbers) stops GDAL
  // before the vector driver that reads it.
  for (unsigned kind : {GDAL_OF_RASTER, GDAL_OF_VECTOR}) {
    if (kind == GDAL_OF_VECTOR && !archive && read_alone_as_vector_data(name, siblings)) {
      if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
      continue;
    }
    DatasetPtr ds(GDALOpenEx(name.c_str(), kind | GDAL_OF_READONLY, nullptr, nullptr, siblings.List()));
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
