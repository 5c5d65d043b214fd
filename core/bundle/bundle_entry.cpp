/*
 * Reads one bundle entry as text, or copies it into a folder. Each path first checks the entry
 * name, then opens the archive, then requires the entry to be both listed and openable. Text reads
 * stop at kTextLimit bytes, uncompressed.
 */
#include "core/bundle/bundle_entry.h"

#include <fmt/format.h>

#include "core/bundle/bundle_open.h"

namespace ostramere::bundle {

namespace {

Result<void> check_name(const std::string& entry) {
  if (!is_safe_entry_name(entry)) return fail(fmt::format("Entry name \"{}\" is not allowed", entry));
  return {};
}

Result<const ZipEntryInfo*> find_entry(const ZipReader& zip, const std::string& name) {
  const ZipEntryInfo* found = zip.find(name);
  // An entry that is listed but cannot be opened gets the same message as one that is absent.
  if (!found || !zip.open_entry(*found)) return fail(fmt::format("No {} in the bundle", name));
  return found;
}

}  // namespace

Result<std::string> read_bundle_text(const std::string& path, const std::string& entry) {
  OST_CHECK(check_name(entry));
  OST_TRY(ZipReader zip, open_bundle_archive(path));
  OST_TRY(const ZipEntryInfo* found, find_entry(zip, entry));
  // The listed size is checked before reading, so an oversized entry is never loaded.
  if (found->size > kTextLimit) return fail(fmt::format("{} is too large to read as text", entry));
  return read_entry_text(zip, *found);
}

Result<std::filesystem::path> extract_bundle_entry(const std::string& path, const std::string& entry,
                                                   const std::filesystem::path& folder) {
  OST_CHECK(check_name(entry));
  OST_TRY(ZipReader zip, open_bundle_archive(path));
  OST_TRY(const ZipEntryInfo* found, find_entry(zip, entry));
  std::error_code ec;
  // An existing folder is not an error here.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(CoreError::io(ec));
  OST_CHECK(extract_entry(zip, *found, folder, entry));
  return folder / entry;
}

}  // namespace ostramere::bundle
