// One entry of a bundle for the interface: a definition's text to paste into
// a phone, or a basemap or dataset copied out to open as a layer.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace ostramere::bundle {

inline constexpr std::uint64_t kTextLimit = 67'108'864;

Result<std::string> read_bundle_text(const std::string& path, const std::string& entry);

// Copies the entry to `folder`/`entry` (each "/" a folder level) and answers
// that path. An earlier copy, or anything else of that name, is replaced
// only once the new one is complete.
Result<std::filesystem::path> extract_bundle_entry(const std::string& path, const std::string& entry,
                                                   const std::filesystem::path& folder);

}  // namespace ostramere::bundle
