// The archive step: file entries stored (ZIP64) and hashed in the one pass
// that copies them, definition and group texts deflated, manifest.json last,
// all under a temporary name of this build's own that becomes the bundle by
// one rename when whole.
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/sha256.h"
#include "core/bundle/bundle_open.h"
#include "core/bundle/bundle_steps.h"
#include "core/bundle/manifest_write.h"
#include "core/zip/zip_write.h"

namespace ostramere::bundle {

namespace fs = std::filesystem;

namespace {

std::string created_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

Result<BundleBuildResult> write_archive(const BuildPlan& plan, const BundleBuildContext& context,
                                        BuildState& state) {
  report(context, "bundle", 90);
  const fs::path& output = context.output;
  if (output.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    if (ec) return fail(CoreError::io(ec));
  }
  for (const auto& e : state.files) {
    if (!is_safe_entry_name(e.name)) return fail(fmt::format("Entry name \"{}\" is not allowed", e.name));
  }
  for (const auto& e : state.memory) {
    if (!is_safe_entry_name(e.name)) return fail(fmt::format("Entry name \"{}\" is not allowed", e.name));
  }

  BundleBuildResult result;
  const std::size_t n = state.files.size() + state.memory.size() + 1;
  std::size_t i = 0;
  auto next_entry = [&](const std::string& name) {
    report_writing_progress(context.progress, name, static_cast<std::uint32_t>(i * 100 / n));
    ++i;
  };
  // Written through write_atomic, whose temporary is this
  // build's own: two builds for one output never touch each other's
  // half-written archive, and the last to finish wins.
  Status entries;  // what writing the entries gave, apart from the door's own steps
  auto write_entries = [&](int fd) -> Status {
    ZipWriter writer(fd);
    const ZipEntryOptions stored{ZipMethod::Stored, true};
    const ZipEntryOptions deflated{ZipMethod::Deflate, false};
    for (const auto& e : state.files) {
      next_entry(e.name);
      Sha256 hash;
      OST_TRY(std::uint64_t size,
              writer.add_file(e.name, e.path, stored, [&hash](std::string_view piece) { hash.update(piece); }));
      state.manifest.files[e.name] = FileHash{hash.hex_digest(), size};
      result.entries.push_back({e.name, size});
    }
    for (const auto& e : state.memory) {
      next_entry(e.name);
      OST_CHECK(writer.add_bytes(e.name, e.bytes, deflated));
      state.manifest.files[e.name] = FileHash{sha256_hex(e.bytes), e.bytes.size()};
      result.entries.push_back({e.name, e.bytes.size()});
    }
    state.manifest.created = created_now();
    const std::string manifest = write_manifest_json(state.manifest);
    next_entry("manifest.json");
    OST_CHECK(writer.add_bytes("manifest.json", manifest, deflated));
    result.entries.push_back({"manifest.json", manifest.size()});
    return writer.finish();
  };
  if (auto written = write_atomic(output, [&](int fd) { return entries = write_entries(fd); }); !written) {
    // A failure to create, flush or rename the archive names the output.
    if (!entries) return fail(std::move(entries).error());
    return fail(CoreError::io(fmt::format("{}: {}", output.string(), written.error().detail())));
  }
  std::error_code ec;
  result.size = fs::file_size(output, ec);
  if (ec) return fail(CoreError::io(ec));
  result.path = plan.out_path;
  result.manifest = std::move(state.manifest);
  report_writing_progress(context.progress, "done", 100);
  return result;
}

}  // namespace ostramere::bundle
