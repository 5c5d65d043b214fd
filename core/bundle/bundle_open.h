// Opening a bundle: the archive, its manifest.json, and the rule every entry
// name of a bundle must pass.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/bundle/manifest.h"
#include "core/zip/zip_reader.h"

namespace ostramere::bundle {

// The interface tells a bundle from a survey archive by "no manifest.json"
// in this text; it must not change.
inline constexpr std::string_view kNoManifest = "Not a Ketlo bundle: no manifest.json inside";
inline constexpr std::uint64_t kManifestLimit = 16'777'216;
// As many entries as a survey archive may hold; a bundle carries far fewer.
inline constexpr std::uint64_t kBundleEntryLimit = 50'000;

// Every reader of a bundle opens it here, so each refuses the same archives:
// more than kBundleEntryLimit entries ("The archive has too many entries to
// be a Ketlo bundle", before the directory is read), entries whose data
// overlap (the ZIP reader's sentence) and a name that two entries share
// ("The archive holds two entries named {}"), since a check and a phone
// could read different copies of it.
Result<ZipReader> open_bundle_archive(const std::filesystem::path& path);

// Finds, reads and parses "manifest.json" (that exact name at the root).
Result<Manifest> read_manifest(const ZipReader& zip);

// Reads a whole entry as UTF-8 text; the caller has checked its recorded
// size. Bytes that are not UTF-8 are an I/O error.
Result<std::string> read_entry_text(const ZipReader& zip, const ZipEntryInfo& entry);

// A relative name of non-empty pieces separated by "/", none of them "." or
// "..", with no backslash, colon or NUL: joined to a folder it stays inside.
bool is_safe_entry_name(std::string_view name);

}  // namespace ostramere::bundle
