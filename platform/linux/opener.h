// The opener on Linux: links go to the default application; files and
// folders are shown by the file manager over D-Bus.
#pragma once

#include "app/services/opener.h"

namespace ostramere::gtk {

class LinuxOpener : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status reveal(const std::filesystem::path& path) override;
};

}  // namespace ostramere::gtk
