#include "core/zip/zip_write.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <zip.h>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// MS-DOS date of 1980-01-01 (year offset 0, month 1, day 1) at 00:00:00.
constexpr zip_uint16_t kDosDate = (0u << 9) | (1u << 5) | 1u;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;
constexpr std::uint64_t kEntryLimit = 0xFFFFFFFFull;

std::string archive_error(zip_t* archive) { return fmt::format("zip: {}", zip_strerror(archive)); }

}  // namespace

Status zip_files(const fs::path& archive_path, std::span<const fs::path> files, bool kmz) {
  // Sizes first: libzip would quietly write ZIP64 entries, which the readers
  // on the phones do not take.
  for (const auto& file : files) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return fail(CoreError::io(fmt::format("cannot read {}: {}", file.string(), ec.message())));
    if (size > kEntryLimit) return fail(CoreError::io("Large file option has not been set"));
  }
  int error_code = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(CoreError::io(fmt::format("cannot create {}: {}", archive_path.string(), text)));
  }
  for (const auto& file : files) {
    std::string name = kmz ? std::string("doc.kml") : file.filename().string();
    // The source reads the file (length 0: to its end) when the archive is
    // closed, in pieces.
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, 0);
    if (source == nullptr) {
      auto err = CoreError::io(fmt::format("cannot open {}: {}", file.string(), zip_strerror(archive)));
      zip_discard(archive);
      return fail(err);
    }
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      auto err = archive_error(archive);
      zip_discard(archive);
      return fail(err);
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0) {
      auto err = archive_error(archive);
      zip_discard(archive);
      return fail(err);
    }
  }
  if (zip_close(archive) != 0) {
    auto err = archive_error(archive);
    zip_discard(archive);
    return fail(err);
  }
  return {};
}

}  // namespace ostramere
