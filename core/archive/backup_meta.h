// metadata.json of a survey archive: reading it within its limit, the
// data-format check, the GeoPackage digest, the manifest items and the
// readable device name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/json/json_write.h"

namespace ostramere {

using json::Json;

inline constexpr std::uint64_t kMaxMetadataBytes = 67'108'864;  // 64 MiB

// metadata.json from the top of the work folder: none when it cannot be read
// (a legacy export); "metadata.json is larger than 64 MB" past `max_bytes`,
// checked before anything is parsed; a JSON error when it is not JSON or
// nests arrays and objects deeper than 127 levels.
Result<std::optional<Json>> read_metadata_json(const std::filesystem::path& work_dir,
                                               std::uint64_t max_bytes = kMaxMetadataBytes);

// Fails with "This backup uses data format {}; this Ostramere reads format
// 1.x. Update Ostramere." when "data_format_version" is text whose part
// before the first "." reads as an unsigned 32-bit number of 2 or more.
Status check_data_format(const Json& metadata);

// The member of an object under a path of keys, when every step is an
// object; none otherwise (a missing metadata.json counts as empty).
const Json* meta_at(const Json* metadata, std::initializer_list<std::string_view> path);
// The same when the value is text.
std::optional<std::string> meta_text(const Json* metadata, std::initializer_list<std::string_view> path);

// "file_manifest"."gpkg_hash" when it is text.
std::optional<std::string> manifest_gpkg_hash(const Json* metadata);

// Compares the file's SHA-256 with the expected digest ("sha256:" prefix
// dropped, white space trimmed, ignoring ASCII case). None when the expected
// text is not exactly 64 bytes (nothing to check; the file is not read).
// Reading failures are I/O errors.
Result<std::optional<bool>> verify_gpkg_hash(const std::optional<std::string>& expected,
                                             const std::filesystem::path& file);

// SHA-256 of a file as 64 lower-case hexadecimal digits, read in 64 KiB blocks.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

// An item of metadata.json's "reference_layers" or "basemaps" describes this
// archive path: by "file_path", by "tiles_path", or by "file_path" with both
// extensions removed (basemaps/town.tif describes basemaps/town.mbtiles).
bool manifest_item_matches(const Json& item, std::string_view path);

// "Samsung Galaxy A52", "Google", "Unknown device": from
// "surveyor"."device_info" "manufacturer" and "model".
std::string device_label(const Json* metadata);

// Where the survey's media can be fetched from a server.
struct RemoteMedia {
  std::string site_id;
  std::string media_route;  // always begins with "/"
};
std::optional<RemoteMedia> read_remote_media(const Json* metadata);

}  // namespace ostramere
