#include "core/zip/zip_reader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "core/zip/zip_io.h"

namespace ostramere {

namespace fs = std::filesystem;
using zip_io::Fd;

struct ZipReader::State {
  Fd file;
  std::unique_ptr<zip_t, zip_io::ZipDiscard> za;
  std::vector<ZipEntryInfo> entries;
};

struct ZipEntryReader::State {
  std::unique_ptr<zip_file_t, zip_io::ZipFileClose> file;
  std::uint64_t recorded = 0;
  std::uint64_t delivered = 0;
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<ZipReader> ZipReader::open(const fs::path& path) {
  auto system_error = [&](int err) { return fail(fmt::format("{}: {}", path.string(), std::strerror(err))); };
  // Not blocking on a FIFO or a device: only a regular file is read.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(CoreError::archive("not a regular file"));
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  const auto length = static_cast<std::uint64_t>(st.st_size);

  int code = 0;
  int dup_fd = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return system_error(errno);
  auto state = std::make_unique<State>();
  state->za.reset(zip_fdopen(dup_fd, 0, &code));
  if (!state->za) {
    ::close(dup_fd);
    return fail(CoreError::archive(zip_io::zip_code_text(code)));
  }
  const zip_int64_t count = zip_get_num_entries(state->za.get(), 0);
  if (count < 0) return fail(CoreError::archive("the entry count cannot be read"));
  auto raw = zip_io::raw_central_names(file.get(), length);
  if (!raw || raw->size() != static_cast<std::size_t>(count)) {
    return fail(CoreError::archive("the central directory cannot be read"));
  }
  state->entries.reserve(raw->size());
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t zst;
    zip_stat_init(&zst);
    if (zip_stat_index(state->za.get(), index, 0, &zst) != 0) {
      return fail(CoreError::archive(zip_strerror(state->za.get())));
    }
    ZipEntryInfo info;
    info.name = std::move((*raw)[static_cast<std::size_t>(i)]);
    info.size = (zst.valid & ZIP_STAT_SIZE) ? zst.size : 0;
    info.compressed = (zst.valid & ZIP_STAT_COMP_SIZE) ? zst.comp_size : 0;
    info.index = index;
    state->entries.push_back(std::move(info));
  }
  state->file = std::move(file);
  return ZipReader(std::move(state));
}

const std::vector<ZipEntryInfo>& ZipReader::entries() const { return state_->entries; }

const ZipEntryInfo* ZipReader::find(std::string_view name) const {
  for (const auto& e : state_->entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

Result<ZipEntryReader> ZipReader::open_entry(const ZipEntryInfo& entry) const {
  auto state = std::make_unique<ZipEntryReader::State>();
  state->file.reset(zip_fopen_index(state_->za.get(), entry.index, 0));
  if (!state->file) return fail(CoreError::archive(zip_strerror(state_->za.get())));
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
  return static_cast<std::size_t>(got);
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
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return fail(CoreError::io_errno());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    OST_TRY(Fd child, zip_io::open_child_dir(dir.get(), parts[i], true));
    dir = std::move(child);
  }
  const std::string& leaf = parts.back();
  const std::string part_name = leaf + ".part";
  // A ".part" left by a copy that died is someone's leftover, never reused.
  if (::unlinkat(dir.get(), part_name.c_str(), 0) != 0 && errno != ENOENT) return fail(CoreError::io_errno());
  Fd out(::openat(dir.get(), part_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return fail(CoreError::io_errno());
  auto copy = [&]() -> Result<void> {
    OST_TRY(ZipEntryReader reader, zip.open_entry(entry));
    std::vector<char> buffer(chunk);
    for (;;) {
      OST_TRY(std::size_t got, reader.read(buffer));
      if (got == 0) break;
      if (!zip_io::write_all(out.get(), buffer.data(), got)) return fail(CoreError::io_errno());
    }
    if (::fsync(out.get()) != 0) return fail(CoreError::io_errno());
    if (::close(out.release()) != 0) return fail(CoreError::io_errno());
    // Replaces whatever has the target name, a link included, without
    // following it.
    if (::renameat(dir.get(), part_name.c_str(), dir.get(), leaf.c_str()) != 0) return fail(CoreError::io_errno());
    return {};
  };
  auto done = copy();
  if (!done) {
    out.reset();
    ::unlinkat(dir.get(), part_name.c_str(), 0);
  }
  return done;
}

}  // namespace ostramere
