// Answering a request for one file of an unpacked archive: whole, or the
// one byte range its Range header asks for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/serve/protocol.h"

namespace ostramere {

// A whole file is sent up to 1 GiB; above that, without a usable range, the
// answer is 416. One range answer carries at most 64 MiB.
inline constexpr std::uint64_t kMaxWholeFileBytes = 1073741824;
inline constexpr std::uint64_t kMaxRangeBytes = 67108864;

// The lower-cased text after the last "." of a file name; empty when the
// name has no "." or its only "." is the first character.
std::string file_extension_lower(const std::filesystem::path& file);

// 200 with the whole file (and Accept-Ranges "bytes"), 206 with the part
// the range names, 416 with Content-Range "bytes */{size}", or 500 with the
// text of the I/O error. `file` must already be resolved inside its root.
ProtocolResponse media_file_response(const std::filesystem::path& file, std::optional<std::string_view> range);

}  // namespace ostramere
