// The outputs of one job while they are written: kept from their final names
// until the job says they are whole, then moved into place by renames.
//
// Each staging folder lies beside the outputs it is for (so every final
// rename stays on one file system), bears a partial name
// ("<name>.ostramere.<token>.partial") and is claimed in the program's ledger
// of partials while it exists, so a killed run's is removed by the next
// start. The steps write their outputs inside it under their final names
// (GDAL picks drivers, sidecar and journal names from them) and say where
// each goes (`place`); work files they leave beside them go with the folder.
#pragma once

#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/base/partial_files.h"

namespace ostramere {

class StagedOutputs {
 public:
  StagedOutputs() = default;
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  // Removes every staging folder, with whatever was not placed (unless
  // OSTRAMERE_KEEP_TEMP asks to keep them for a look).
  ~StagedOutputs();

  // A new staging folder for files that land in `folder`, which need not
  // exist yet: it and the folders above it that are missing are made only
  // when the files are placed. It lies inside `folder` when that is an
  // existing folder, else in the nearest existing folder above it. Fails
  // with an I/O error naming `folder` when it cannot be made.
  Result<std::filesystem::path> stage_folder(const std::filesystem::path& folder);

  // A new staging folder beside `target`, named after it, for files that
  // land in the target's folder.
  Result<std::filesystem::path> stage_beside(const std::filesystem::path& target);

  // A path for the file `target`, "<staging folder>/<target's name>" in a
  // new staging folder beside the target; the steps create the file there,
  // and it is placed over the target at the commit.
  Result<std::filesystem::path> stage_file(const std::filesystem::path& target);

  // As `stage_file`, for a target whose folder need not exist yet: the
  // staging folder lies in the nearest existing folder above the target, and
  // the target's missing folders are made only at the commit, so a job that
  // never commits leaves none of them.
  Result<std::filesystem::path> stage_file_in_new_folders(const std::filesystem::path& target);

  // At the commit, `staged` (a file or folder in a staging folder) is
  // renamed over `target`; in the order placed.
  void place(std::filesystem::path staged, std::filesystem::path target);
  // At the commit, `old` (a file or folder the new outputs replace, such as
  // an older output's sidecar) is moved aside before anything is placed,
  // and goes with the staging folders once every placement succeeded.
  void retire(std::filesystem::path old);

  // Puts every output placed since the last commit into place: the retired
  // files, and the SQLite journal, WAL and shared-memory files at the name
  // of a target that receives a SQLite database (a staged file that begins
  // with the SQLite header; SQLite would apply them to the new file, even
  // when no file was there), are moved aside; only a regular file counts as
  // such a companion (a folder or a link at its name is the user's and
  // stays, as does everything beside an output of another kind); each
  // staged file is flushed and renamed over its target
  // (an old target stays whole until this rename), missing target folders
  // made. When a step fails, what this commit moved is moved back (a file
  // that was replaced is restored where the file system keeps hard links),
  // the folders it made go, and the I/O error names the target. The staging
  // folders then go.
  Status commit();

  // The error with every staging folder in its text replaced by the folder
  // its files land in, so that a message names what the user chose.
  CoreError as_targets(const CoreError& error) const;

 private:
  struct Staging {
    std::filesystem::path path;
    std::filesystem::path lands_in;
    PartialClaim claim;
  };
  struct Placement {
    std::filesystem::path staged;
    std::filesystem::path target;
  };

  Result<std::filesystem::path> make_staging(const std::filesystem::path& where, const std::string& named_for,
                                             const std::filesystem::path& lands_in);
  // A staging folder in `where` for `target`, the target's path in it placed.
  Result<std::filesystem::path> stage_file_in(const std::filesystem::path& where,
                                              const std::filesystem::path& target);
  void drop_stagings();

  std::vector<Staging> stagings_;
  std::vector<Placement> placements_;
  std::vector<std::filesystem::path> retired_;
};

}  // namespace ostramere
