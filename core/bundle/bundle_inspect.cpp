/*
 * Opens a bundle and either lists it or checks it against its manifest. inspect_bundle refuses the
 * whole archive if any name is unsafe. Otherwise it reports an unexpected format, a newer version
 * or a listed-but-absent entry as a warning, not a failure. verify_bundle walks the manifest's
 * files map and stops at the first entry that is absent, has another size or has another hash.
 * That stop sets ok to false and fills mismatch, while read errors fail the call.
 */
#include "core/bundle/bundle_inspect.h"

#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/base/sha256.h"
#include "core/bundle/bundle_open.h"
#include "core/bundle/manifest_write.h"

namespace ostramere::bundle {

namespace {

// The entry is read in kHashChunk pieces until a read returns 0, so memory stays at one chunk
// whatever the entry's size.
Result<std::string> sha256_entry(ZipEntryReader& reader) {
  Sha256 hash;
  std::vector<char> buffer(kHashChunk);
  for (;;) {
    OST_TRY(std::size_t got, reader.read(buffer));
    if (got == 0) break;
    hash.update(std::string_view(buffer.data(), got));
  }
  return hash.hex_digest();
}

}  // namespace

Result<BundleInspection> inspect_bundle(const std::string& path) {
  OST_TRY(ZipReader zip, open_bundle_archive(path));
  BundleInspection out;
  out.path = path;
  std::set<std::string, std::less<>> names;
  for (const auto& entry : zip.entries()) {
    // Any entry that cannot be located fails the whole inspection.
    OST_CHECK(zip.locate(entry));
    if (!is_safe_entry_name(entry.name)) {
      return fail("The archive holds an entry name that is not allowed: " + entry.name);
    }
    names.insert(entry.name);
    out.entries.push_back({entry.name, entry.size, entry.compressed});
  }
  OST_TRY(out.manifest, read_manifest(zip));
  if (out.manifest.format != kBundleFormat) {
    out.warnings.push_back(fmt::format("The manifest says format \"{}\", not \"{}\"", out.manifest.format, kBundleFormat));
  }
  if (out.manifest.version > kBundleVersion) {
    out.warnings.push_back(fmt::format("The bundle is version {}; this Ostramere reads version {} and takes what it knows",
                                       out.manifest.version, kBundleVersion));
  }
  for (const auto& [name, hash] : out.manifest.files) {
    // Only absence is checked here. Unlisted entries give no warning, and sizes and hashes are
    // left to verify_bundle.
    if (!names.contains(name)) out.warnings.push_back("Listed but missing: " + name);
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(CoreError::io(ec));
  out.size = size;
  return out;
}

Result<BundleVerification> verify_bundle(const std::string& path) {
  OST_TRY(ZipReader zip, open_bundle_archive(path));
  OST_TRY(Manifest manifest, read_manifest(zip));
  BundleVerification out;
  auto stop = [&](std::string problem) {
    out.mismatch = std::move(problem);
    out.ok = false;
    return out;
  };
  for (const auto& [name, hash] : manifest.files) {
    const ZipEntryInfo* entry = zip.find(name);
    if (!entry) return stop(name + ": missing");
    auto reader = zip.open_entry(*entry);
    if (!reader) return stop(name + ": missing");
    // The directory size is compared before any hashing, so a wrong size costs no read.
    if (entry->size != hash.size) return stop(fmt::format("{}: size {} instead of {}", name, entry->size, hash.size));
    auto digest = sha256_entry(*reader);
    // Data that ends early is an entry of another size than the manifest
    // lists, even when the directory repeats the listed size.
    if (!digest && reader->ended_short()) {
      return stop(fmt::format("{}: size {} instead of {}", name, reader->delivered(), hash.size));
    }
    // A read error that is not a short entry fails the call instead of reporting a mismatch.
    if (!digest) return fail(std::move(digest).error());
    if (*digest != hash.sha256) return stop(name + ": contents differ from the manifest's hash");
    // On a stop, checked holds the number of entries that matched before it.
    ++out.checked;
  }
  return out;
}

}  // namespace ostramere::bundle
