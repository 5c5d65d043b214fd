// The files GDAL reads for one dataset: the path it is given and the
// neighbours its driver finds by name and opens by itself (an overview, a
// mask, a .aux.xml, a world file; a Shapefile's .shx, .dbf and .prj), which
// a reader never names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostramere {

// The files GDAL lists (GDALGetFileList) for the dataset at `path` once it
// is open read-only, as a raster and as vector data, each file once, the
// driver having looked for its overviews and mask: absolute
// paths, or "/vsizip/{path}/..." members for a ".zip", which is opened
// through /vsizip/ as the readers open it. GDAL is offered only the regular
// files and folders beside a file, so no pipe or device is opened by name.
// Empty when GDAL cannot open the path either way; the reader's own open
// then says why. GDAL must be set up.
std::vector<std::string> gdal_dataset_files(const std::filesystem::path& path);

}  // namespace ostramere
