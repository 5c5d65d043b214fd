// The one writer of zip archives: deflated entries at the archive's root,
// each with the same fixed time (1980-01-01 00:00) and Unix mode 0644, so an
// archive of the same files is the same archive whenever it is made.
#pragma once

#include <filesystem>
#include <span>

#include "core/base/error.h"

namespace ostramere {

// Creates `archive` (replacing a file there) with one entry per file, in
// order, named by the file's own name, or "doc.kml" for every entry when
// `kmz`. Files are streamed, never read whole. Fails with "zip: {}" (the
// archive writer's text) or an I/O error; an entry beyond 4 GiB fails with
// "I/O error: Large file option has not been set".
Status zip_files(const std::filesystem::path& archive, std::span<const std::filesystem::path> files, bool kmz);

}  // namespace ostramere
