// The files a GDAL virtual dataset reads. A raster VRT or an OGR VRT is a
// small XML text that may name any file (a key store, /dev/zero, a FIFO that
// never answers) or address; it may be opened only when every file it names
// may be read too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/error.h"

namespace ostramere {

// GDAL's own test: the first kilobyte holds "<VRTDataset" or
// "<OGRVRTDataSource", whatever the file is called.
bool looks_like_vrt(const std::filesystem::path& path);

// Refuses a virtual dataset that names a source `may_read` does not accept,
// one that is not a plain path (a connection string, "/vsicurl/...") and one
// that cannot be read as XML; sources that are virtual datasets themselves
// are followed (at most 8 deep). Other files pass untouched. A ".zip" is
// read as GDAL opens it (through /vsizip/): each member that is a virtual
// dataset is checked, and a relative source in it must stay inside the
// archive (any other source must pass `may_read`). Files are read through
// GDAL's virtual file layer. `shown` is the path as the user gave it.
Status check_vrt_sources(const std::filesystem::path& path, const std::string& shown,
                         const std::function<bool(const std::filesystem::path&)>& may_read);

// GDAL reads more than the path it is given: every file of a folder source,
// a Shapefile's or a raster's sidecars. A pipe, socket or device among them
// would block the read or stream for ever, so one such neighbour (inside a
// folder, or beside a file with the same stem) refuses the source.
Status refuse_special_neighbours(const std::filesystem::path& path, const std::string& shown);

}  // namespace ostramere
