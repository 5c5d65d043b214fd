// Dataset downloads: the address rules, the file name a download gets, and
// the streaming of the body into "<name>.partial", renamed when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/web/http_fetch.h"

namespace ostramere {

// 64 GiB: no download grows past this, announced or counted.
inline constexpr std::uint64_t kDownloadCap = std::uint64_t{1} << 36;

// Begins with "http://" or "https://", byte for byte.
bool is_http_url(std::string_view text);

// The address without the user name and password of its authority, so that
// no message shows them (a password may itself hold "@").
std::string url_without_credentials(std::string_view url);

// A file name safe on every system the file may travel to (Windows rules
// included): the last path component, no control or reserved characters,
// no trailing dots or blanks, at most 200 bytes, no device name such as
// CON or LPT1. Empty when nothing usable is left.
std::string sanitize_download_name(std::string_view proposed);

// The redirect check of downloads: only http and https, never from https
// down to http. Holds the address the user gave, for its message.
struct DownloadRedirectCheck {
  std::string user_address;
  std::optional<CoreError> operator()(std::string_view next, std::optional<std::string_view> previous) const;
};
DownloadRedirectCheck check_download_redirect(std::string user_address);

// "content-length" as an unsigned decimal ("+" allowed, nothing else); none
// when absent, empty, not a number or past 64 bits.
std::optional<std::uint64_t> announced_length(const std::optional<std::string>& header);

// The name from Content-Disposition, else the final address's last path
// segment, else "download".
std::string download_file_name(const std::optional<std::string>& content_disposition, std::string_view final_url);

struct DownloadedFile {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
};

// (bytes so far, announced total)
using DownloadProgressFn = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// Fetches the address (at most five redirects, each vetted) into
// "<folder>/<kind>/<five random hex digits>/<name>". The body goes to
// "<name>.partial" (created exclusively, never through a link, claimed in the
// ledger of partials and locked while it streams) and is renamed when
// whole; a folder whose name is taken is given up for another draw, so no
// existing file is ever replaced. A failed download removes its partial and
// the kind's and five-character folders when that leaves them empty.
// Progress: one event at 0, then at least 150 ms apart, then one with the
// final count.
Result<DownloadedFile> download_to_folder(const HttpClientConfig& config, std::string_view url,
                                          const std::filesystem::path& folder, std::string_view kind,
                                          const DownloadProgressFn& progress);

}  // namespace ostramere
