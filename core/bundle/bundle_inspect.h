// Looking into a bundle before it goes to the phones: every entry and the
// manifest with what looks wrong, and every listed entry checked against its
// recorded size and SHA-256.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bundle/manifest.h"
#include "core/json/json_write.h"

namespace ostramere::bundle {

struct BundleEntryInfo {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
};

struct BundleInspection {
  std::string path;
  std::uint64_t size = 0;
  Manifest manifest;
  std::vector<BundleEntryInfo> entries;
  std::vector<std::string> warnings;
};

struct BundleVerification {
  std::uint64_t checked = 0;
  std::optional<std::string> mismatch;
  bool ok = true;
};

inline constexpr std::size_t kHashChunk = 1'048'576;

Result<BundleInspection> inspect_bundle(const std::string& path);
Result<BundleVerification> verify_bundle(const std::string& path);

json::Json inspection_json(const BundleInspection& inspection);
json::Json verification_json(const BundleVerification& verification);

}  // namespace ostramere::bundle
