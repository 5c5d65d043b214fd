/*
 * Opens a bundle archive and rejects it when it has too many entries, when the ZIP reader fails,
 * or when two entries share a name. Reader failures become user-facing messages. read_manifest
 * finds the root manifest, checks its recorded size and then calls read_entry_text, which relies
 * on that check. is_safe_entry_name is a pure test on one name.
 */
#include "core/bundle/bundle_open.h"

#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/text.h"

namespace ostramere::bundle {

Result<ZipReader> open_bundle_archive(const std::filesystem::path& path) {
  auto zip = ZipReader::open(path, kBundleEntryLimit);
  if (!zip) {
    // The entry-count refusal is tested first, so an oversized archive gets its own sentence
    // whatever else the reader recorded.
    if (zip.error().too_many_entries) return fail("The archive has too many entries to be a Ketlo bundle");
    // A bundle names the file the system refused; a sentence of the reader
    // stands as it is; anything else, a cut copy included, is the archive's
    // fault.
    if (zip.error().system_error != 0) {
      // An operating-system failure names the path beside the system's text for its error number.
      return fail(fmt::format("{}: {}", path.string(), std::strerror(zip.error().system_error)));
    }
    if (zip.error().error.kind() == CoreError::Kind::Message) return fail(std::move(zip.error().error));
    // Any other failure keeps only the reader's detail, wrapped as an archive error.
    return fail(CoreError::archive(zip.error().error.detail()));
  }
  // The views point into the reader's own entry names and are used only before the reader is moved
  // out below.
  std::unordered_set<std::string_view> names;
  names.reserve(zip->entries().size());
  for (const auto& entry : zip->entries()) {
    if (!names.insert(entry.name).second) return fail("The archive holds two entries named " + entry.name);
  }
  return std::move(*zip);
}

Result<std::string> read_entry_text(const ZipReader& zip, const ZipEntryInfo& entry) {
  OST_TRY(ZipEntryReader reader, zip.open_entry(entry));
  std::string text;
  // The buffer is sized from the recorded size; the loop reads until the reader reports no more
  // data.
  text.resize(static_cast<std::size_t>(entry.size));
  std::size_t filled = 0;
  char extra = 0;
  for (;;) {
    // Once the buffer is full, reads go into a one-byte spare, so the loop still runs until a read
    // returns 0.
    std::span<char> room = filled < text.size() ? std::span<char>(text.data() + filled, text.size() - filled)
                                                 : std::span<char>(&extra, 1);
    OST_TRY(std::size_t got, reader.read(room));
    if (got == 0) break;
    filled += got;
  }
  // An entry that ends early is cut to what arrived: a recorded size of 10 with 7 bytes read
  // leaves 7.
  text.resize(filled);
  // The text counts as UTF-8 only when the lossy conversion leaves every byte unchanged.
  if (utf8_lossy(text) != text) return fail(CoreError::io("stream did not contain valid UTF-8"));
  return text;
}

Result<Manifest> read_manifest(const ZipReader& zip) {
  const ZipEntryInfo* entry = zip.find("manifest.json");
  // An entry that is missing or cannot be opened gets the same no-manifest sentence that callers
  // match on.
  if (!entry || !zip.open_entry(*entry)) return fail(std::string(kNoManifest));
  // The size is checked before the read, as read_entry_text requires of its caller.
  if (entry->size > kManifestLimit) return fail("The manifest is too large to be one");
  OST_TRY(std::string text, read_entry_text(zip, *entry));
  auto manifest = parse_manifest(text);
  if (!manifest) return fail(CoreError::json(std::move(manifest).error()));
  return std::move(*manifest);
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('/', start);
    // Each piece between slashes is tested. For example, "a//b" and "a/b/" yield an empty piece
    // and fail, "a/../b" fails, and "a/b.txt" passes.
    std::string_view piece = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace ostramere::bundle
