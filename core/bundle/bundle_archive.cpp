// The archive step: file entries stored (ZIP64) and hashed in the one pass
// that copies them, definition and group texts deflated, manifest.json last,
// all written at the staged path the build was given (the caller renames it
// over the bundle when whole).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/base/fd.h"
#include "core/base/sha256.h"
#include "core/bundle/bundle_open.h"
#include "core/bundle/bundle_steps.h"
#include "core/bundle/manifest_write.h"
#include "core/zip/zip_write.h"

namespace ostramere::bundle {

namespace fs = std::filesystem;

namespace {

// Formats the current UTC time as year-month-day, a "T", hour:minute:second and a closing "Z",
// each field zero-padded.
std::string created_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock set before 1970 gives negative seconds, which are clamped to time 0.
  std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
  std::tm utc{};
  // gmtime_r fills the caller's struct; tm_year counts from 1900 and tm_mon from 0, hence the
  // +1900 and +1 below.
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

Result<BundleBuildResult> write_archive(const BuildPlan& plan, const BundleBuildContext& context,
                                        BuildState& state) {
  report(context, "bundle", 90);
  const fs::path& output = context.output;
  // Every name is checked before the staged file is opened, so a bad name fails the build without
  // creating the file.
  for (const auto& e : state.files) {
    if (!is_safe_entry_name(e.name)) return fail(fmt::format("Entry name \"{}\" is not allowed", e.name));
  }
  for (const auto& e : state.memory) {
    if (!is_safe_entry_name(e.name)) return fail(fmt::format("Entry name \"{}\" is not allowed", e.name));
  }

  BundleBuildResult result;
  // The + 1 counts manifest.json. With n = 4 the entries report 0, 25, 50 and 75 percent, which
  // report_writing_progress turns into 90, 92, 95 and 97.
  const std::size_t n = state.files.size() + state.memory.size() + 1;
  std::size_t i = 0;
  auto next_entry = [&](const std::string& name) {
    report_writing_progress(context.progress, name, static_cast<std::uint32_t>(i * 100 / n));
    ++i;
  };
  auto write_entries = [&](int fd) -> Status {
    ZipWriter writer(fd);
    const ZipEntryOptions stored{ZipMethod::Stored, true};
    const ZipEntryOptions deflated{ZipMethod::Deflate, false};
    for (const auto& e : state.files) {
      next_entry(e.name);
      Sha256 hash;
      // add_file hands each piece it copies to the callback, so the SHA-256 comes from the same
      // read as the copy, and the size is what was written.
      OST_TRY(std::uint64_t size,
              writer.add_file(e.name, e.path, stored, [&hash](std::string_view piece) { hash.update(piece); }));
      state.manifest.files[e.name] = FileHash{hash.hex_digest(), size};
      result.entries.push_back({e.name, size});
    }
    for (const auto& e : state.memory) {
      next_entry(e.name);
      OST_CHECK(writer.add_bytes(e.name, e.bytes, deflated));
      // Memory entries are hashed from their bytes, and the uncompressed size is recorded even
      // though they are deflated.
      state.manifest.files[e.name] = FileHash{sha256_hex(e.bytes), e.bytes.size()};
      result.entries.push_back({e.name, e.bytes.size()});
    }
    // The manifest holds the hashes of every earlier entry, so it must be written last. It never
    // lists itself in its files map.
    state.manifest.created = created_now();
    const std::string manifest = write_manifest_json(state.manifest);
    next_entry("manifest.json");
    OST_CHECK(writer.add_bytes("manifest.json", manifest, deflated));
    result.entries.push_back({"manifest.json", manifest.size()});
    return writer.finish();
  };
  // A failure to create or close the archive names the output.
  auto io_failure = [&output] {
    // errno is read when the lambda runs, so it must be called straight after the failing open or
    // close. The message names the output, not the staged path.
    return CoreError::io(fmt::format("{}: {}", output.string(), std::error_code(errno, std::generic_category()).message()));
  };
  // O_EXCL and O_NOFOLLOW make the open fail when something, including a symlink, already sits at
  // the staged path.
  Fd file(::open(context.staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return fail(io_failure());
  OST_CHECK(write_entries(file.get()));
  // The close is checked because a write error can first appear there.
  if (!file.close()) return fail(io_failure());
  std::error_code ec;
  result.size = fs::file_size(context.staged, ec);
  if (ec) return fail(CoreError::io(ec));
  // The path is the plan's out_path as given, not the checked `output`, and state.manifest is
  // moved out below.
  result.path = plan.out_path;
  result.manifest = std::move(state.manifest);
  return result;
}

}  // namespace ostramere::bundle
