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

namespace ostramere {

namespace fs = std::filesystem;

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

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

// The entry names exactly as the central directory stores them. The ZIP
// library turns a NUL inside a name into a space, which would let such a
// name pass the judgement; so the raw bytes are read here, in the library's
// entry order, one header at a time. None when the end record or the
// directory cannot be walked.
std::optional<std::vector<std::string>> raw_central_names(int fd, std::uint64_t length) {
  constexpr std::uint64_t kEocd = 22;
  if (length < kEocd) return std::nullopt;
  const std::uint64_t tail_len = std::min<std::uint64_t>(length, kEocd + 65'535 + 20);
  std::vector<unsigned char> tail(tail_len);
  if (!pread_all(fd, tail.data(), tail.size(), length - tail_len)) return std::nullopt;
  for (std::size_t i = tail.size() - kEocd + 1; i-- > 0;) {
    const unsigned char* e = tail.data() + i;
    if (le32(e) != 0x06054b50) continue;
    const std::uint64_t eocd_at = length - tail_len + i;
    std::uint64_t count = le16(e + 10);
    std::uint64_t cd_size = le32(e + 12);
    std::uint64_t cd_offset = le32(e + 16);
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
      // ZIP64: the locator sits just before the classic record.
      if (eocd_at < 20) continue;
      unsigned char loc[20];
      if (!pread_all(fd, loc, sizeof loc, eocd_at - 20) || le32(loc) != 0x07064b50) continue;
      const std::uint64_t z64_at = le64(loc + 8);
      unsigned char rec[56];
      if (z64_at > length || length - z64_at < sizeof rec || !pread_all(fd, rec, sizeof rec, z64_at) ||
          le32(rec) != 0x06064b50) {
        continue;
      }
      count = le64(rec + 32);
      cd_size = le64(rec + 40);
      cd_offset = le64(rec + 48);
    }
    if (cd_offset > length || cd_size > length - cd_offset) continue;
    // Every header has at least 46 bytes: a count beyond that cannot be real.
    if (count > cd_size / 46) continue;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    std::uint64_t pos = cd_offset;
    const std::uint64_t end = cd_offset + cd_size;
    bool ok = true;
    for (std::uint64_t k = 0; k < count && ok; ++k) {
      unsigned char header[46];
      if (end - pos < sizeof header || !pread_all(fd, header, sizeof header, pos) || le32(header) != 0x02014b50) {
        ok = false;
        break;
      }
      const std::size_t name_len = le16(header + 28);
      const std::uint64_t rest = std::uint64_t(le16(header + 30)) + le16(header + 32);
      if (end - pos - sizeof header < name_len + rest) {
        ok = false;
        break;
      }
      std::string name(name_len, '\0');
      if (name_len > 0 && !pread_all(fd, name.data(), name_len, pos + sizeof header)) return std::nullopt;
      names.push_back(std::move(name));
      pos += sizeof header + name_len + rest;
    }
    if (ok) return names;
  }
  return std::nullopt;
}

struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// Opens (creating when asked) one folder below `parent`, never through a link.
Result<Fd> open_child_dir(int parent, const std::string& name, bool create) {
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return fail(CoreError::io_errno());
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(CoreError::io_errno());
  return Fd(fd);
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

std::optional<fs::path> resolve_existing_within(const fs::path& root, std::string_view relative) {
  auto target = judge_entry_name(relative);
  if (!target || target->folder) return std::nullopt;
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path joined = fs::canonical(root / target->relative, ec);
  if (ec) return std::nullopt;
  auto r = canonical_root.begin();
  auto j = joined.begin();
  for (; r != canonical_root.end(); ++r, ++j) {
    if (j == joined.end() || *r != *j) return std::nullopt;
  }
  if (!fs::is_regular_file(joined, ec)) return std::nullopt;
  return joined;
}

std::string path_kind(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(last.substr(dot + 1));
}

std::string format_limit_size(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1'073'741'824ULL;
  if (bytes < kGiB) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
  if (bytes % kGiB == 0) return fmt::format("{} GB", bytes / kGiB);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

void ZipReader::Discard::operator()(zip_t* z) const { zip_discard(z); }

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::expected<ZipReader, ZipReader::OpenError> ZipReader::open(const fs::path& zip) {
  auto io_failure = [] { return std::unexpected(OpenError{CoreError::io_errno()}); };
  ZipReader reader;
  // Not blocking on a FIFO or a device: only a regular file is read.
  reader.file_ = Fd(::open(zip.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!reader.file_) return io_failure();
  struct stat st {};
  if (::fstat(reader.file_.get(), &st) != 0) return io_failure();
  if (!S_ISREG(st.st_mode)) return std::unexpected(OpenError{CoreError::io("not a regular file")});
  ::fcntl(reader.file_.get(), F_SETFL, ::fcntl(reader.file_.get(), F_GETFL) & ~O_NONBLOCK);
  const auto length = static_cast<std::uint64_t>(st.st_size);

  // The library takes the descriptor only when it succeeds.
  int code = 0;
  Fd dup(::fcntl(reader.file_.get(), F_DUPFD_CLOEXEC, 0));
  if (!dup) return io_failure();
  reader.archive_.reset(zip_fdopen(dup.get(), 0, &code));
  if (!reader.archive_) {
    OpenError error{CoreError::archive(zip_code_text(code)), false, length};
    switch (code) {
      case ZIP_ER_NOZIP:
        error.incomplete = true;
        break;
      case ZIP_ER_INCONS:
      case ZIP_ER_EOF:
        // Only a missing or broken end record means the copy is incomplete;
        // an intact one with a damaged directory is an archive error.
        error.incomplete = !raw_central_names(reader.file_.get(), length);
        break;
      case ZIP_ER_OPEN:
      case ZIP_ER_READ:
      case ZIP_ER_SEEK:
      case ZIP_ER_NOENT:
        error.error = CoreError::io(zip_code_text(code));
        break;
      default:
        break;
    }
    return std::unexpected(std::move(error));
  }
  dup.release();
  const zip_int64_t count = zip_get_num_entries(reader.archive_.get(), 0);
  if (count < 0) return std::unexpected(OpenError{CoreError::archive("the entry count cannot be read"), false, length});
  auto raw_names = raw_central_names(reader.file_.get(), length);
  if (!raw_names || raw_names->size() != static_cast<std::size_t>(count)) {
    return std::unexpected(OpenError{CoreError::archive("the central directory cannot be read"), false, length});
  }
  // The library's name (decoded from CP 437 when the archive does not say
  // UTF-8), unless the stored bytes hold a NUL the library would hide.
  for (std::size_t i = 0; i < raw_names->size(); ++i) {
    std::string& raw = (*raw_names)[i];
    if (raw.find('\0') != std::string::npos) continue;
    const char* name = zip_get_name(reader.archive_.get(), i, 0);
    if (!name) return std::unexpected(OpenError{CoreError::archive(zip_strerror(reader.archive_.get())), false, length});
    raw = name;
  }
  reader.names_ = std::move(*raw_names);
  return reader;
}

std::optional<std::uint64_t> ZipReader::declared_size(std::size_t i) const {
  zip_stat_t zst;
  zip_stat_init(&zst);
  if (zip_stat_index(archive_.get(), i, 0, &zst) != 0 || !(zst.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return zst.size;
}

Result<std::optional<std::uint64_t>> ZipReader::copy_entry(std::size_t i, int fd, std::uint64_t allowance) {
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive_.get(), i, 0));
  if (!entry) return fail(CoreError::archive(zip_strerror(archive_.get())));
  std::vector<char> buffer(64 * 1024);
  std::uint64_t written = 0;
  while (true) {
    // Never more than the allowance plus one byte: one byte over proves the
    // limit is passed, and the excess is never written.
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), allowance - written + 1);
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), want);
    if (got < 0) return fail(CoreError::io(zip_file_strerror(entry.get())));
    if (got == 0) break;
    if (written + static_cast<std::uint64_t>(got) > allowance) return std::optional<std::uint64_t>();
    if (!write_all(fd, buffer.data(), static_cast<std::size_t>(got))) return fail(CoreError::io_errno());
    written += static_cast<std::uint64_t>(got);
  }
  return std::optional<std::uint64_t>(written);
}

Result<std::vector<FileEntry>> unpack_zip(const fs::path& zip, const fs::path& dest, const UnpackLimits& limits) {
  auto reader = ZipReader::open(zip);
  if (!reader) {
    if (reader.error().incomplete) return fail(incomplete_zip(reader.error().length));
    return fail(std::move(reader.error().error));
  }
  if (reader->size() > limits.max_entries) return fail("The archive has too many entries to be a Ketlo backup");

  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return fail(CoreError::io_errno());

  std::vector<FileEntry> files;
  std::uint64_t written_total = 0;
  for (std::size_t i = 0; i < reader->size(); ++i) {
    const std::string& stored = reader->stored_name(i);
    auto target = judge_entry_name(stored);
    if (!target) return fail(outside_itself(stored));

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
    OST_TRY(auto written, reader->copy_entry(i, out.get(), allowance));
    if (!written) {
      return fail(CoreError::limit(
          fmt::format("The archive expands past the {} limit", format_limit_size(limits.max_bytes))));
    }
    if (!out.close()) return fail(CoreError::io_errno());
    written_total += *written;

    FileEntry fe;
    fe.path = stored;
    std::replace(fe.path.begin(), fe.path.end(), '\\', '/');
    fe.kind = path_kind(fe.path);
    fe.size = reader->declared_size(i).value_or(*written);
    files.push_back(std::move(fe));
  }
  std::stable_sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return files;
}

}  // namespace ostramere
