// The view folders of raster views: two views of one file share a folder,
// so the folder counts its live views and knows when a pyramid is being
// built in it. Only the last view to leave cleans up, and an open never
// judges (or deletes) a pyramid that a build is still writing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace ostramere {

// One live view's use of its folder; ending it is the view leaving.
class ViewFolderUse {
 public:
  // Counts a live view of the folder (the folder need not exist yet).
  explicit ViewFolderUse(std::filesystem::path folder);
  // The last view to leave deletes "view.vrt" and removes the emptied folder
  // when no pyramid file is there and no build is running; failures are
  // ignored.
  ~ViewFolderUse();
  ViewFolderUse(const ViewFolderUse&) = delete;
  ViewFolderUse& operator=(const ViewFolderUse&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Runs `check` under the folders' lock unless a build is running in the
  // folder; answers false without running it when one is.
  bool unless_building(const std::function<bool()>& check) const;

  // Marks a build running in the folder for as long as the value lives.
  class Building {
   public:
    explicit Building(const ViewFolderUse& use);
    ~Building();
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;

   private:
    std::filesystem::path folder_;
  };

 private:
  std::filesystem::path folder_;
};

}  // namespace ostramere
