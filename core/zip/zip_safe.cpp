/*
 * Unpacks an archive opened through ZipReader into an existing folder. The entry count is checked
 * first. Each stored name is judged by judge_entry_name and split into components, and folders are
 * created one level at a time below a descriptor through open_child_dir. Each file's bytes are
 * copied with an allowance that shrinks by what earlier entries wrote. resolve_existing_within
 * applies the same name judgement to names met after unpacking, then compares canonical paths
 * component by component. path_kind and format_limit_size shape the returned FileEntry records and
 * the limit message.
 */
#include "core/zip/zip_safe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/base/fd.h"
#include "core/base/text.h"
#include "core/zip/zip_io.h"

namespace ostramere {

namespace fs = std::filesystem;

using zip_io::open_child_dir;

namespace {

// Both separators count on every platform, so a name written with backslashes splits exactly like
// one written with slashes.
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string incomplete_zip(std::uint64_t length) {
  return fmt::format(
      "This file is not a complete ZIP ({} bytes): its end-of-archive record is missing. It was probably copied "
      "before the export had finished, or the transfer was cut short. Copy it from the phone again and compare "
      "the size.",
      length);
}

std::string outside_itself(std::string_view stored) {
  return fmt::format("The archive names a path outside itself ({}); it was not opened.", stored);
}

// Empty pieces are dropped, so "a//b" gives {"a", "b"}; its input here is judge_entry_name's
// relative form, which already holds only non-empty pieces joined by '/'.
std::vector<std::string> split_components(const std::string& relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Creates a fresh regular file for an entry; a file left by an earlier entry
// of the same name is replaced, anything else is an error.
Result<Fd> create_entry_file(int dir, const std::string& name) {
  // The second attempt runs only after unlinkat removed the existing name; O_EXCL with O_NOFOLLOW
  // means the open never writes through a link left at that name, and unlinkat without
  // AT_REMOVEDIR fails on a folder, so a folder of that name ends in an error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return Fd(fd);
    if (errno != EEXIST || attempt == 1) return fail(CoreError::io_errno());
    if (::unlinkat(dir, name.c_str(), 0) != 0) return fail(CoreError::io_errno());
  }
  return fail(CoreError::io_errno());
}

}  // namespace

std::optional<EntryTarget> judge_entry_name(std::string_view stored) {
  // The calls that create files take c_str(), which stops at the first NUL, so the components
  // after it would never be the ones checked here.
  if (stored.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_separator(stored.front())) return std::nullopt;  // absolute, or a "\\server\share" prefix
  // Only an ASCII letter followed by ':' counts as a drive, so "C:x" is refused while "ab:c"
  // passes.
  if (stored.size() >= 2 && stored[1] == ':' && is_ascii_letter(stored[0])) return std::nullopt;  // drive
  EntryTarget target;
  // Taken from the raw last byte, so "a/b/" and "a\b\" both mark a folder.
  target.folder = is_separator(stored.back());
  std::size_t start = 0;
  bool first = true;
  while (start < stored.size()) {
    std::size_t end = start;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    std::string_view part = stored.substr(start, end - start);
    start = end + 1;
    // Empty parts from "a//b" or from a trailing separator are skipped, not refused.
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    // A "." is refused only before any real component: "./a" gives none, while "a/./b" gives
    // "a/b".
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    if (!target.relative.empty()) target.relative.push_back('/');
    target.relative.append(part);
  }
  if (target.relative.empty()) return std::nullopt;
  return target;
}

std::optional<fs::path> resolve_existing_within(const fs::path& root, std::string_view relative) {
  auto target = judge_entry_name(relative);
  // A folder name never names a regular file, so it is refused before the filesystem is touched.
  if (!target || target->folder) return std::nullopt;
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // canonical follows every link and needs the path to exist, so a missing file or a dangling link
  // gives none here.
  const fs::path joined = fs::canonical(root / target->relative, ec);
  if (ec) return std::nullopt;
  auto r = canonical_root.begin();
  auto j = joined.begin();
  // Compared component by component, so "/data/out" is not taken as a prefix of "/data/outside",
  // as a plain string comparison would take it.
  for (; r != canonical_root.end(); ++r, ++j) {
    if (j == joined.end() || *r != *j) return std::nullopt;
  }
  if (!fs::is_regular_file(joined, ec)) return std::nullopt;
  return joined;
}

// For "dir/Map.KMZ" the last component is "Map.KMZ" and the answer "kmz"; ".hidden" (dot at
// position 0) and "README" give an empty string.
std::string path_kind(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(last.substr(dot + 1));
}

// Below 1 GiB it is the MiB count with one decimal (536870912 gives "512.0 MB"), whole GiB have no
// decimal (8589934592 gives "8 GB"), the rest one decimal (1610612736 gives "1.5 GB").
std::string format_limit_size(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1'073'741'824ULL;
  if (bytes < kGiB) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
  if (bytes % kGiB == 0) return fmt::format("{} GB", bytes / kGiB);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

Result<std::vector<FileEntry>> unpack_zip(const fs::path& zip, const fs::path& dest, const UnpackLimits& limits) {
  // The count is judged from the end record first, so a directory of
  // millions of entries is never read into memory.
  auto reader = ZipReader::open(zip, limits.max_entries);
  const std::string too_many = "The archive has too many entries to be a Ketlo backup";
  if (!reader) {
    if (reader.error().too_many_entries) return fail(too_many);
    if (reader.error().incomplete) return fail(incomplete_zip(reader.error().length));
    return fail(std::move(reader.error().error));
  }
  // The open compares the end record's count only when that record can be found, so the entries
  // actually read are counted again here.
  if (reader->size() > limits.max_entries) return fail(too_many);

  Fd root = open_folder_at(AT_FDCWD, dest.c_str());
  if (root.get() < 0) return fail(CoreError::io_errno());

  std::vector<FileEntry> files;
  std::uint64_t written_total = 0;
  for (std::size_t i = 0; i < reader->size(); ++i) {
    const std::string& stored = reader->stored_name(i);
    auto target = judge_entry_name(stored);
    if (!target) return fail(outside_itself(stored));

    auto parts = split_components(target->relative);
    // A folder entry creates all its components; a file entry creates all but the last, so
    // "a/b/c.txt" creates a and a/b and then the file c.txt.
    const std::size_t dirs = target->folder ? parts.size() : parts.size() - 1;
    Fd dir;
    // at always names the folder opened last, so each component is opened below the previous one
    // through a descriptor, never through a joined path.
    int at = root.get();
    for (std::size_t k = 0; k < dirs; ++k) {
      OST_TRY(dir, open_child_dir(at, parts[k], true));
      at = dir.get();
    }
    if (target->folder) continue;

    OST_TRY(Fd out, create_entry_file(at, parts.back()));
    // What remains of max_bytes after earlier entries; once it reaches 0, an entry that yields
    // even one byte makes copy_entry answer none.
    const std::uint64_t allowance = limits.max_bytes > written_total ? limits.max_bytes - written_total : 0;
    OST_TRY(auto written, reader->copy_entry(i, out.get(), allowance));
    // written counts bytes that came out of the decompressor, so a directory that understates
    // sizes still cannot carry the total past the limit.
    if (!written) {
      return fail(CoreError::limit(
          fmt::format("The archive expands past the {} limit", format_limit_size(limits.max_bytes))));
    }
    // Closing is checked because a write error can first be reported at close.
    if (!out.close()) return fail(CoreError::io_errno());
    written_total += *written;

    FileEntry fe;
    // The path keeps the stored name with only its separators unified, even where judge_entry_name
    // dropped "." or repeated separators from the place the bytes went.
    fe.path = stored;
    std::replace(fe.path.begin(), fe.path.end(), '\\', '/');
    fe.kind = path_kind(fe.path);
    // The recorded uncompressed size is reported when the archive has one, otherwise the count
    // written.
    fe.size = reader->declared_size(i).value_or(*written);
    files.push_back(std::move(fe));
  }
  // Entries are written in archive order and sorted only afterwards; stable_sort keeps any equal
  // paths in archive order.
  std::stable_sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return files;
}

}  // namespace ostramere
