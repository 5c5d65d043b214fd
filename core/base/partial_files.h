// Half-written outputs: the one name they bear until they are whole, and the
// ledger through which a later start finds those a killed run left behind,
// wherever they lie (outputs are written in the user's folders, not only in
// ours).
//
// A partial is claimed before it is made. When the program has opened its
// ledger, a claim is an entry there: the ledger is a work folder of its own
// under the local data folder, locked for the program's whole life, and each
// entry is a symbolic link whose target is the partial's path (never
// followed, only read). A claim ends when its partial became its output or
// was removed. A program that ends normally removes the partials it still
// claims; one that is killed leaves its ledger unlocked, and the next start
// removes what the ledger's entries name before the ledger itself. Only what
// the program makes is ever removed that way (a partial name of
// `partial_name`, or a download's partial), never when a folder on the way
// to it is a link, and a file its writer holds locked (a download) is kept;
// a ledger whose program still runs is never read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace ostramere {

// "<name>.ostramere.<16 hex digits>.partial", the digits random, the name
// cut (at a character boundary) so that the whole fits in one file name.
std::string partial_name(std::string_view name);

// True for a name `partial_name` makes.
bool is_partial_name(std::string_view name);

// A download streams into "<kind>/<drawn>/<name>.partial" below the folder
// it lands in: kind "vector" or "raster", drawn kDownloadFolderLength
// lower-case hex digits.
inline constexpr std::size_t kDownloadFolderLength = 5;
// True for a path of that form.
bool is_download_partial(const std::filesystem::path& path);

// Opens this program's ledger: a work folder "run-XXXXXX" under `base`.
// Claims made afterwards are written there. Opening it again does nothing.
Status open_partial_ledger(const std::filesystem::path& base);

// One claimed partial, ended by `release` or the destructor (which releases
// it; removing the partial is its owner's work).
class PartialClaim {
 public:
  PartialClaim() = default;
  // Claims `path` (made absolute, its folder's links resolved) before the
  // partial is made there. The name must be one the sweep removes (see
  // above). Never fails: without a ledger, or when its entry cannot be
  // written, the claim lives in memory only (the program's normal end still
  // removes the partial; a later start does not).
  explicit PartialClaim(const std::filesystem::path& path);
  PartialClaim(PartialClaim&& other) noexcept;
  PartialClaim& operator=(PartialClaim&& other) noexcept;
  PartialClaim(const PartialClaim&) = delete;
  PartialClaim& operator=(const PartialClaim&) = delete;
  ~PartialClaim() { release(); }

  const std::filesystem::path& path() const { return path_; }
  void release();

 private:
  std::filesystem::path path_;
  std::uint64_t id_ = 0;
};

// Removes every partial still claimed (a file, or a folder with everything
// in it) and ends the claims: the program's normal end runs this by itself;
// exposed for tests.
void remove_claimed_partials();

// The start's sweep: for every ledger under `base` whose program is gone,
// the partials its entries name, then the ledger. Answers how many ledgers
// were removed.
std::size_t remove_abandoned_partials(const std::filesystem::path& base);

}  // namespace ostramere
