// Writing a file so that a reader sees either the earlier file or the whole
// new one, never a part: every output of the program is written this way.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "core/base/error.h"

namespace ostramere {

// Writes "<target>.part" in the target's folder (created with O_EXCL and
// O_NOFOLLOW, so nothing already there, not even a link, is written through;
// a regular file or a link left by an interrupted write is removed first),
// lets `fill` write the content to its descriptor, then fsyncs it, renames
// it over the target and fsyncs the folder so the rename survives a crash.
// On any failure the temporary file is removed and the target stays as it
// was; the error is the I/O error of the failing step, or fill's own.
Status write_atomic(const std::filesystem::path& target, const std::function<Status(int fd)>& fill,
                    mode_t mode = 0644);

// The same with the whole content at hand.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);

// write_atomic for files in folders the program owns that several writers
// may replace at once (a view's VRT): each write takes its own temporary
// name "<name>.XXXXXX" (mkstemp: created exclusively, never through a link),
// so no writer removes another's temporary. Failures are I/O errors.
Status write_owned_file(const std::filesystem::path& path, std::string_view bytes);

// Moves a finished file (written by GDAL, SQLite or a copy) over `to`: the
// file is flushed to disk, renamed, and the folder flushed, so a crash leaves
// the old output or the whole new one. The error of the flush or the rename;
// a folder that cannot be flushed after the rename is not a failure (the
// output is complete).
std::error_code rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ostramere
