// Error texts shown about an archive name the archive's own files, not the
// private folder it was unpacked into.
#pragma once

#include "core/base/error.h"

namespace ostramere {

// The same error with every unpacked-folder path in its text cut back to the
// archive's own name: "/home/a/.cache/.../ostramere-backup-Xy12Ab/survey.gpkg"
// becomes "survey.gpkg". The kind is kept.
CoreError without_work_folder(const CoreError& error);

}  // namespace ostramere
