// Answers the page's requests for its own files from the compiled asset
// table. A path that is not in the table answers with the page itself, so
// the answer is never an error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/asset_table.h"

namespace ostramere {

struct AssetAnswer {
  std::string path;  // the table entry served
  std::string content_type;
  std::string body;  // decompressed
  // Page documents carry the content-security policy.
  bool is_page = false;
};

// `request_path` is the address with the origin removed ("/assets/x.js",
// "/", possibly with a query or fragment). Misses are logged at debug level.
// None only when the table holds no page at all.
std::optional<AssetAnswer> answer_asset(std::string_view request_path,
                                        std::span<const AssetEntry> table = asset_table());

// The content type for a path, by its file extension.
std::string content_type_for(std::string_view path);

// Decompresses one Brotli stream; none when it is corrupt.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> data);

}  // namespace ostramere
