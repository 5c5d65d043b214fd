#include "core/zip/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/text.h"
#include "core/zip/zip_io.h"

namespace ostramere {

namespace fs = std::filesystem;

using zip_io::raw_central_directory;
using zip_io::zip_code_text;
using zip_io::ZipFileClose;

struct ZipEntryReader::State {
  std::unique_ptr<zip_file_t, ZipFileClose> file;
  std::uint64_t recorded = 0;
  std::uint64_t delivered = 0;
  bool ended_short = false;
};

namespace {

// Two entries (by position, the earlier first) whose stored data overlap:
// one stream named by many records would be inflated once for each, past
// every size check, so a sound reader refuses them. An entry spans its
// local header's fixed part and its compressed bytes; the header's name and
// extra field are left out, so a well-formed archive never meets this.
std::optional<std::pair<std::size_t, std::size_t>> first_overlap(const std::vector<ZipEntryInfo>& entries,
                                                                 const std::vector<zip_io::CentralRecord>& records) {
  constexpr std::uint64_t kLocalHeader = 30;
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto start = [&](std::size_t i) { return records[i].local_offset; };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return start(a) != start(b) ? start(a) < start(b) : a < b;
  });
  // Sorted by start, any overlap shows between neighbours.
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t before = order[k - 1];
    const std::uint64_t room = start(order[k]) - start(before);
    if (room < kLocalHeader || room - kLocalHeader < entries[before].compressed) {
      return std::pair{std::min(before, order[k]), std::max(before, order[k])};
    }
  }
  return std::nullopt;
}

}  // namespace

void ZipReader::Discard::operator()(zip_t* z) const { zip_discard(z); }

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

std::expected<ZipReader, ZipReader::OpenError> ZipReader::open(const fs::path& zip,
                                                               std::optional<std::uint64_t> max_entries) {
  auto system_failure = [](int err) {
    errno = err;
    return std::unexpected(OpenError{CoreError::io_errno(), false, 0, err});
  };
  ZipReader reader;
  // Not blocking on a FIFO or a device: only a regular file is read.
  reader.file_ = Fd(::open(zip.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!reader.file_) return system_failure(errno);
  struct stat st {};
  if (::fstat(reader.file_.get(), &st) != 0) return system_failure(errno);
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(OpenError{CoreError::io("not a regular file"), false, 0, S_ISDIR(st.st_mode) ? EISDIR : 0});
  }
  ::fcntl(reader.file_.get(), F_SETFL, ::fcntl(reader.file_.get(), F_GETFL) & ~O_NONBLOCK);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (max_entries) {
    const auto count = zip_io::central_entry_count(reader.file_.get(), length);
    if (count && *count > *max_entries) {
      OpenError error{CoreError::archive(fmt::format("the archive holds {} entries", *count)), false, length};
      error.too_many_entries = true;
      return std::unexpected(std::move(error));
    }
  }

  // The library takes the descriptor only when it succeeds.
  int code = 0;
  Fd dup(::fcntl(reader.file_.get(), F_DUPFD_CLOEXEC, 0));
  if (!dup) return system_failure(errno);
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
        error.incomplete = !raw_central_directory(reader.file_.get(), length);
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
  auto archive_error = [&](std::string text) {
    return std::unexpected(OpenError{CoreError::archive(std::move(text)), false, length});
  };
  const zip_int64_t count = zip_get_num_entries(reader.archive_.get(), 0);
  if (count < 0) return archive_error("the entry count cannot be read");
  auto records = raw_central_directory(reader.file_.get(), length);
  if (!records || records->size() != static_cast<std::size_t>(count)) {
    return archive_error("the central directory cannot be read");
  }
  reader.names_.reserve(records->size());
  reader.entries_.reserve(records->size());
  for (std::size_t i = 0; i < records->size(); ++i) {
    std::string& raw = (*records)[i].name;
    // The library's name for positional readers, unless the stored bytes
    // hold a NUL the library would hide.
    if (raw.find('\0') != std::string::npos) {
      reader.names_.push_back(raw);
    } else {
      const char* name = zip_get_name(reader.archive_.get(), i, 0);
      if (!name) return archive_error(zip_strerror(reader.archive_.get()));
      reader.names_.emplace_back(name);
    }
    zip_stat_t zst;
    zip_stat_init(&zst);
    if (zip_stat_index(reader.archive_.get(), i, 0, &zst) != 0) {
      return archive_error(zip_strerror(reader.archive_.get()));
    }
    ZipEntryInfo info;
    info.name = std::move(raw);
    info.size = (zst.valid & ZIP_STAT_SIZE) ? zst.size : 0;
    info.compressed = (zst.valid & ZIP_STAT_COMP_SIZE) ? zst.comp_size : 0;
    info.index = i;
    reader.entries_.push_back(std::move(info));
  }
  if (auto shared = first_overlap(reader.entries_, *records)) {
    return std::unexpected(OpenError{
        CoreError::message(fmt::format("The archive holds two entries whose data overlap: {} and {}",
                                       reader.entries_[shared->first].name, reader.entries_[shared->second].name)),
        false, length});
  }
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

const ZipEntryInfo* ZipReader::find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

Result<ZipEntryReader> ZipReader::open_entry(const ZipEntryInfo& entry) const {
  auto state = std::make_unique<ZipEntryReader::State>();
  state->file.reset(zip_fopen_index(archive_.get(), entry.index, 0));
  if (!state->file) return fail(CoreError::archive(zip_strerror(archive_.get())));
  state->recorded = entry.size;
  return ZipEntryReader(std::move(state));
}

Result<void> ZipReader::locate(const ZipEntryInfo& entry) const {
  // Opening reads the local header and sets up the decompressor; no data is
  // inflated until the first read.
  OST_TRY(ZipEntryReader reader, open_entry(entry));
  (void)reader;
  return {};
}

Result<std::size_t> ZipEntryReader::read(std::span<char> buffer) {
  State& s = *state_;
  // One byte beyond the recorded size is asked for, so an entry that
  // inflates further is caught without ever being held.
  const std::uint64_t allowed = s.recorded - std::min(s.delivered, s.recorded) + 1;
  const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), allowed);
  zip_int64_t got = zip_fread(s.file.get(), buffer.data(), want);
  if (got < 0) return fail(CoreError::io(zip_file_strerror(s.file.get())));
  s.delivered += static_cast<std::uint64_t>(got);
  if (s.delivered > s.recorded) {
    return fail(CoreError::io(fmt::format("the entry holds more than its recorded {} bytes", s.recorded)));
  }
  // The checksum covers only the bytes there are, so data cut short of its
  // recorded size would otherwise pass as the whole entry.
  if (got == 0 && want > 0 && s.delivered < s.recorded) {
    s.ended_short = true;
    return fail(CoreError::io(
        fmt::format("the entry holds {} bytes, fewer than its recorded {}", s.delivered, s.recorded)));
  }
  return static_cast<std::size_t>(got);
}

bool ZipEntryReader::ended_short() const { return state_->ended_short; }
std::uint64_t ZipEntryReader::delivered() const { return state_->delivered; }

bool read_as_zip(const fs::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string ext = ascii_lower(path.extension().string());
  for (const char* zipped : {".zip", ".kmz", ".shz", ".xlsx", ".xlsm", ".ods"}) {
    if (ext == zipped) return true;
  }
  static constexpr char kLocalHeader[] = {'P', 'K', '\x03', '\x04'};
  char head[sizeof kLocalHeader] = {};
  return pread_all(file.get(), head, sizeof head, 0) && std::memcmp(head, kLocalHeader, sizeof head) == 0;
}

Status pass_zip_door(const fs::path& zip) {
  auto archive = ZipReader::open(zip);
  if (!archive) return fail(std::move(archive.error().error));
  return {};
}

Result<void> extract_entry(const ZipReader& zip, const ZipEntryInfo& entry, const fs::path& folder,
                           std::string_view relative, std::size_t chunk) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    parts.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  for (const auto& p : parts) {
    if (p.empty() || p == "." || p == "..") return fail(CoreError::io("unsafe path " + std::string(relative)));
  }
  Fd dir = open_folder_at(AT_FDCWD, folder.c_str());
  if (dir.get() < 0) return fail(CoreError::io_errno());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    OST_TRY(Fd child, zip_io::open_child_dir(dir.get(), parts[i], true));
    dir = std::move(child);
  }
  const std::string& leaf = parts.back();
  // The temporary is this copy's own, so two copies of one entry at
  // once never meet; the rename replaces whatever has the target name, a
  // link included, without following it.
  return write_atomic_at(dir.get(), leaf, [&](int out) -> Status {
    OST_TRY(ZipEntryReader reader, zip.open_entry(entry));
    std::vector<char> buffer(chunk);
    for (;;) {
      OST_TRY(std::size_t got, reader.read(buffer));
      if (got == 0) break;
      if (!write_all(out, buffer.data(), got)) return fail(CoreError::io_errno());
    }
    return {};
  });
}

}  // namespace ostramere
