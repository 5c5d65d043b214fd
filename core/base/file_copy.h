// Copying a file from a folder we unpacked (media of an archive) to an output,
// never through a link and never leaving a part-written target.
#pragma once

#include <filesystem>

#include <sys/types.h>

#include "core/base/error.h"

namespace ostramere {

// Copies the regular file `from` to `to` with write_atomic. `from` is opened
// without following a link; a link, folder or any other kind of file fails
// with the I/O error "not a regular file" and nothing is written.
Status copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode = 0644);

}  // namespace ostramere
