// Looking into a bundle before it goes to the phones: every entry and the
// manifest with what looks wrong, and every listed entry checked against its
// recorded size and SHA-256.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bundle/manifest.h"
#include "core/bundle/manifest_write.h"
#include "core/json/typed_write.h"

namespace ostramere::bundle {

// size is uncompressed and compressed is the stored size, both as the archive directory gives
// them.
struct BundleEntryInfo {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
};

// size is the bundle file's length on disk. warnings hold findings that do not stop inspection.
struct BundleInspection {
  std::string path;
  std::uint64_t size = 0;
  Manifest manifest;
  std::vector<BundleEntryInfo> entries;
  std::vector<std::string> warnings;
};

// ok stays true and mismatch stays empty unless an entry differs; checked counts the entries
// matched up to that point.
struct BundleVerification {
  std::uint64_t checked = 0;
  std::optional<std::string> mismatch;
  bool ok = true;
};

// Read buffer for hashing: one mebibyte.
inline constexpr std::size_t kHashChunk = 1'048'576;

Result<BundleInspection> inspect_bundle(const std::string& path);
Result<BundleVerification> verify_bundle(const std::string& path);

}  // namespace ostramere::bundle

// These specializations give each record's JSON field names; a bundle inspection's manifest is
// written in its ManifestInReply form.
template <>
struct ostramere::json::RecordSpec<ostramere::bundle::BundleEntryInfo> {
  using R = ostramere::bundle::BundleEntryInfo;
  static constexpr std::string_view name = "BundleEntryInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::name>("name"), field<&R::size>("size"), field<&R::compressed>("compressed")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::bundle::BundleInspection> {
  using R = ostramere::bundle::BundleInspection;
  static constexpr std::string_view name = "BundleInspection";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::size>("size"),
      field<&R::manifest, ostramere::bundle::ManifestInReply>("manifest"),
      field<&R::entries>("entries"),
      field<&R::warnings>("warnings"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::bundle::BundleVerification> {
  using R = ostramere::bundle::BundleVerification;
  static constexpr std::string_view name = "BundleVerification";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::checked>("checked"), field<&R::mismatch>("mismatch"), field<&R::ok>("ok")});
};
