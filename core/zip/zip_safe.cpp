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

#include "core/zip/zip_io.h"

namespace ostramere {

namespace fs = std::filesystem;

using zip_io::Fd;
using zip_io::open_child_dir;
using zip_io::raw_central_names;
using zip_io::write_all;
using zip_io::zip_code_text;
using zip_io::ZipDiscard;
using zip_io::ZipFileClose;

namespace {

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
  if (stored.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_separator(stored.front())) return std::nullopt;  // absolute, or a "\\server\share" prefix
  if (stored.size() >= 2 && stored[1] == ':' && is_ascii_letter(stored[0])) return std::nullopt;  // drive
  EntryTarget target;
  target.folder = is_separator(stored.back());
  std::size_t start = 0;
  bool first = true;
  while (start < stored.size()) {
    std::size_t end = start;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    std::string_view part = stored.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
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

std::string path_kind(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string kind(last.substr(dot + 1));
  for (char& c : kind) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return kind;
}

std::string format_limit_size(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1'073'741'824ULL;
  if (bytes < kGiB) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
  if (bytes % kGiB == 0) return fmt::format("{} GB", bytes / kGiB);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

Result<std::vector<FileEntry>> unpack_zip(const fs::path& zip, const fs::path& dest, const UnpackLimits& limits) {
  // Not blocking on a FIFO or a device: only a regular file is read.
  Fd file(::open(zip.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return fail(CoreError::io_errno());
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(CoreError::io_errno());
  if (!S_ISREG(st.st_mode)) return fail(CoreError::io("not a regular file"));
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  const auto length = static_cast<std::uint64_t>(st.st_size);

  // The library takes the descriptor only when it succeeds.
  int code = 0;
  int dup_fd = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return fail(CoreError::io_errno());
  std::unique_ptr<zip_t, ZipDiscard> za(zip_fdopen(dup_fd, 0, &code));
  if (!za) {
    ::close(dup_fd);
    switch (code) {
      case ZIP_ER_NOZIP:
        return fail(incomplete_zip(length));
      case ZIP_ER_INCONS:
      case ZIP_ER_EOF:
        // Only a missing or broken end record means the copy is incomplete;
        // an intact one with a damaged directory is an archive error.
        if (raw_central_names(file.get(), length)) return fail(CoreError::archive(zip_code_text(code)));
        return fail(incomplete_zip(length));
      case ZIP_ER_OPEN:
      case ZIP_ER_READ:
      case ZIP_ER_SEEK:
      case ZIP_ER_NOENT:
        return fail(CoreError::io(zip_code_text(code)));
      default:
        return fail(CoreError::archive(zip_code_text(code)));
    }
  }
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return fail(CoreError::archive("the entry count cannot be read"));
  if (static_cast<std::uint64_t>(count) > limits.max_entries) {
    return fail("The archive has too many entries to be a Ketlo backup");
  }
  auto raw_names = raw_central_names(file.get(), length);
  if (!raw_names || raw_names->size() != static_cast<std::size_t>(count)) {
    return fail(CoreError::archive("the central directory cannot be read"));
  }

  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return fail(CoreError::io_errno());

  std::vector<FileEntry> files;
  std::uint64_t written_total = 0;
  std::vector<char> buffer(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(za.get(), index, 0));
    if (!entry) return fail(CoreError::archive(zip_strerror(za.get())));
    const char* name_c = zip_get_name(za.get(), index, 0);
    if (!name_c) return fail(CoreError::archive(zip_strerror(za.get())));
    const std::string& raw = (*raw_names)[static_cast<std::size_t>(i)];
    const std::string stored = raw.find('\0') != std::string::npos ? raw : std::string(name_c);
    auto target = judge_entry_name(stored);
    if (!target) return fail(outside_itself(stored));

    zip_stat_t zst;
    zip_stat_init(&zst);
    if (zip_stat_index(za.get(), index, 0, &zst) != 0) return fail(CoreError::archive(zip_strerror(za.get())));

    auto parts = split_components(target->relative);
    const std::size_t dirs = target->folder ? parts.size() : parts.size() - 1;
    Fd dir;
    int at = root.get();
    for (std::size_t k = 0; k < dirs; ++k) {
      OST_TRY(dir, open_child_dir(at, parts[k], true));
      at = dir.get();
    }
    if (target->folder) continue;

    OST_TRY(Fd out, create_entry_file(at, parts.back()));
    const std::uint64_t allowance = limits.max_bytes > written_total ? limits.max_bytes - written_total : 0;
    std::uint64_t written = 0;
    while (true) {
      // Never more than the allowance plus one byte: one byte over proves the
      // limit is passed, and the excess is never written.
      const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), allowance - written + 1);
      const zip_int64_t got = zip_fread(entry.get(), buffer.data(), want);
      if (got < 0) return fail(CoreError::io(zip_file_strerror(entry.get())));
      if (got == 0) break;
      if (written + static_cast<std::uint64_t>(got) > allowance) {
        return fail(CoreError::limit(
            fmt::format("The archive expands past the {} limit", format_limit_size(limits.max_bytes))));
      }
      if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(got))) return fail(CoreError::io_errno());
      written += static_cast<std::uint64_t>(got);
    }
    if (::close(out.release()) != 0) return fail(CoreError::io_errno());
    written_total += written;

    FileEntry fe;
    fe.path = stored;
    std::replace(fe.path.begin(), fe.path.end(), '\\', '/');
    fe.kind = path_kind(fe.path);
    fe.size = (zst.valid & ZIP_STAT_SIZE) ? zst.size : written;
    files.push_back(std::move(fe));
  }
  std::stable_sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return files;
}

}  // namespace ostramere
