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

// Writes `name` (one file name, no folder) in the folder open at
// `folder_fd` (opened for reading, e.g. O_RDONLY | O_DIRECTORY): a partial
// of this write's own (`partial_name`, claimed while it exists, so a killed
// run's is swept by the next start) is created beside it with
// O_EXCL and O_NOFOLLOW (so nothing already there, not even a link, is
// written through, and two writes to one target never share a temporary;
// nothing the write did not create is ever removed), `fill` writes the
// content to its descriptor, then it is fsynced, renamed over `name`
// (whatever has that name, a link included, is replaced, never followed)
// and the folder is fsynced so the rename survives a crash. On any failure
// the partial is removed and the target stays as it was; the error is the
// I/O error of the failing step, or fill's own. Of several writes to one
// target at once, the last rename wins.
Status write_atomic_at(int folder_fd, std::string_view name, const std::function<Status(int fd)>& fill,
                       mode_t mode = 0644);

// The same for a path: the target's folder is opened and written as above.
Status write_atomic(const std::filesystem::path& target, const std::function<Status(int fd)>& fill,
                    mode_t mode = 0644);

// The same with the whole content at hand.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);

// Moves a finished file (written by GDAL, SQLite or a copy) over `to`: the
// file is flushed to disk, renamed, and the folder flushed, so a crash leaves
// the old output or the whole new one. The error of the flush or the rename;
// a folder that cannot be flushed after the rename is not a failure (the
// output is complete).
std::error_code rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ostramere
