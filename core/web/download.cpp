/*
 * Downloads an http or https address into a fresh random folder under folder/kind. The file is
 * named from Content-Disposition or from the final address's path. `download_to_folder` hands a
 * `PartialFileSink` and a `DownloadRedirectCheck` to `fetch_with_redirects`. The fetcher calls the
 * sink's `begin` with the answer head and then `write` for each body chunk. `begin` checks the
 * announced size and creates the folder and an exclusive partial file; `finish` closes it and
 * renames it without replacing anything. A failed fetch, a failed rename or a sink destroyed
 * unfinished removes the partial and any folders left empty.
 */
#include "core/web/download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/base/partial_files.h"
#include "core/base/text.h"
#include "core/serve/protocol.h"
#include "core/zip/zip_safe.h"

namespace ostramere {

namespace {

constexpr auto kProgressSpacing = std::chrono::milliseconds(150);
// Redirects followed before the fetcher gives up; a sixth redirect answer fails the download.
constexpr unsigned kRedirectLimit = 5;
// Draws of the five-character folder before a download gives up.
constexpr int kFolderDraws = 32;

// Strips every leading and trailing double quote, so a quoted filename parameter such as "a.csv"
// becomes a.csv.
std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// The next UTF-8 character of a valid text starting at `i`, and its code point.
std::size_t char_length(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length (1 to 4), which is cut at the end of the text. The lead byte's
  // payload bits are masked, then each continuation byte adds six bits. Example: C3 A9 gives len
  // 2, C3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  len = std::min(len, s.size() - i);
  cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Control characters (C0, DEL and C1) and the characters Windows forbids in file names. Slashes
// are not listed because `sanitize_download_name` has already cut the name at the last one.
bool is_dropped(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '|';
}

// Compares the part before the first dot, upper-cased in ASCII, with the device names. "nul.txt"
// and "com1.tar.gz" match; "com0" and "console" do not.
bool is_reserved_device(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (auto& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (auto r : kPlain) {
    if (stem == r) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// A random UUID in lower-case hex, dashes skipped, cut to kDownloadFolderLength characters, so
// each draw yields a new folder name.
std::string five_random_characters() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  std::string out;
  for (const char* p = text; *p && out.size() < kDownloadFolderLength; ++p) {
    if (*p != '-') out += *p;
  }
  return out;
}

// Reads the current errno, so it must be called before anything else can change it.
CoreError errno_error() { return CoreError::io(std::error_code(errno, std::generic_category())); }

// The body goes into the partial file; the folder, name and file are made
// only once the head has passed the size check.
class PartialFileSink : public BodySink {
 public:
  // `progress` is kept by reference, so the function must outlive the sink, as it does in
  // `download_to_folder`.
  PartialFileSink(std::filesystem::path base, const DownloadProgressFn& progress)
      : base_(std::move(base)), progress_(progress) {}
  // A sink destroyed without `finish` removes its still-open partial; after `finish` this does
  // nothing.
  ~PartialFileSink() override { discard(); }

  Status begin(const AnswerHead& head) override {
    // The announced length is also the total in every progress event. A missing or unreadable
    // Content-Length leaves it none, and then only the counted bytes are held to the cap.
    total_ = announced_length(head.header("content-length"));
    if (total_ && *total_ > kDownloadCap) {
      return fail(CoreError::limit("The file is larger than the " + format_limit_size(kDownloadCap) +
                                   " Ostramere downloads"));
    }
    // The name comes from the final answer's head, so headers of earlier redirect answers never
    // name the file.
    const std::string name = download_file_name(head.header("content-disposition"), head.url);
    OST_CHECK(open_partial(name));
    progress_(0, total_);
    last_event_ = std::chrono::steady_clock::now();
    return {};
  }

  Status write(std::string_view chunk) override {
    // Bytes are counted before writing, so a chunk that would pass the cap is refused whole and
    // none of it is written.
    count_ += chunk.size();
    if (count_ > kDownloadCap) {
      return fail(CoreError::limit("The download passed the " + format_limit_size(kDownloadCap) +
                                   " limit and was dropped"));
    }
    while (!chunk.empty()) {
      // Loops over short writes. EINTR retries, and a zero-byte write ends the download as an I/O
      // error.
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(errno_error());
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    auto now = std::chrono::steady_clock::now();
    // Events come at most once per kProgressSpacing. `begin`'s event at 0 starts the clock, and
    // `finish` sends the final count whatever the spacing.
    if (now - last_event_ >= kProgressSpacing) {
      progress_(count_, total_);
      last_event_ = now;
    }
    return {};
  }

  // Closes and renames; the final name is never replaced.
  Result<DownloadedFile> finish() {
    if (fd_ < 0) return fail(CoreError::io("the download has no file"));
    int fd = std::exchange(fd_, -1);
    // RENAME_NOREPLACE makes the rename fail if the final name appeared after `open_partial`
    // looked. The partial is then removed rather than kept.
    if (::close(fd) != 0 ||
        ::renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) != 0) {
      auto error = errno_error();
      remove_partial();
      return fail(error);
    }
    // The claim on the partial path ends once the file exists under its final name.
    claim_.release();
    progress_(count_, total_);
    return DownloadedFile{final_, count_};
  }

  // Removes a partial file still open (a failed download).
  void discard() {
    // fd_ is -1 before a partial is opened and after `finish`, so nothing is removed in either
    // case.
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    remove_partial();
  }

 private:
  // The partial file goes, and with it the folders it left empty: a failed
  // download leaves nothing behind.
  void remove_partial() {
    ::unlink(partial_.c_str());
    // Each following rmdir fails on a folder that still holds files, so only folders this download
    // left empty are removed.
    claim_.release();
    ::rmdir(partial_.parent_path().c_str());
    ::rmdir(base_.c_str());
  }

  Status open_partial(const std::string& name) {
    // Up to kFolderDraws random folders are tried. A folder is given up when it vanished
    // meanwhile, when the final name already exists there, or when the partial name is taken, so
    // no existing file is ever opened or replaced.
    for (int draw = 0; draw < kFolderDraws; ++draw) {
      std::filesystem::path dir = base_ / five_random_characters();
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      // Another download that failed may have just removed an empty folder.
      if (ec == std::errc::no_such_file_or_directory) continue;
      if (ec) return fail(CoreError::io(ec));
      final_ = dir / name;
      partial_ = dir / (name + ".partial");
      struct stat st{};
      if (::lstat(final_.c_str(), &st) == 0) continue;  // taken: another folder
      // The claim is taken before the file can exist; if the open fails, the next draw's claim
      // replaces it.
      claim_ = PartialClaim(partial_);
      // O_EXCL refuses an existing partial, and O_NOFOLLOW refuses a symbolic link in its place.
      fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ >= 0) {
        // Held while the body streams: a start's sweep never takes a
        // partial file whose download still runs.
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
        return {};
      }
      // EEXIST (partial already there) and ENOENT (folder just removed by another failing
      // download) move on to another folder; any other error ends the download.
      if (errno != EEXIST && errno != ENOENT) return fail(errno_error());
    }
    return fail(CoreError::io("no free folder for " + name));
  }

  std::filesystem::path base_;
  // A reference to the caller's function, not a copy.
  const DownloadProgressFn& progress_;
  std::optional<std::uint64_t> total_;
  // Body bytes received, including a chunk refused for passing the cap.
  std::uint64_t count_ = 0;
  std::chrono::steady_clock::time_point last_event_;
  // Set by each draw in `open_partial`; `finish` renames `partial_` to this.
  std::filesystem::path final_;
  std::filesystem::path partial_;
  PartialClaim claim_;
  // -1 while no partial file is open.
  int fd_ = -1;
};

// Maps a fetch failure to the user's message. Refused and Stopped already carry a CoreError from
// the redirect check or the sink and pass it on unchanged. The other kinds name the user's address
// (bad address, redirect refusals) or the hop's address (server and read errors), always without
// credentials.
CoreError download_error(const FetchError& e, const std::string& user) {
  auto failed = [](const std::string& address, const std::string& why) {
    return CoreError::message("Download of " + url_without_credentials(address) + " failed: " + why);
  };
  switch (e.kind) {
    case FetchError::Kind::Refused:
    case FetchError::Kind::Stopped: return *e.error;
    case FetchError::Kind::BadAddress: return failed(user, e.detail);
    case FetchError::Kind::Status:
    case FetchError::Kind::NoAnswer:
    case FetchError::Kind::ReadFailed: return failed(e.address, e.detail);
    case FetchError::Kind::NoDestination: return failed(e.address, "a redirect without a destination");
    case FetchError::Kind::TooManyRedirects:
      return CoreError::message("Download of " + url_without_credentials(user) + " refused: too many redirects");
    case FetchError::Kind::PrivateRedirect:
      return CoreError::message("Download of " + url_without_credentials(user) + " refused: it redirects to " +
                                url_without_credentials(e.address));
  }
  // Only for a kind outside the listed enumerators.
  return CoreError::message("Download of " + url_without_credentials(user) + " failed");
}

}  // namespace

bool is_http_url(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::string url_without_credentials(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme_end + 3;
  // The authority runs to the first "/", "?" or "#"; its user part ends at
  // its last "@", so an "@" inside a password is removed with it.
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

std::string sanitize_download_name(std::string_view proposed) {
  const std::string text = utf8_lossy(proposed);
  // Quotes are trimmed between two blank trims, so ' "a b.csv" ' becomes a b.csv. Only the text
  // after the last slash or backslash is kept before characters are dropped, so dir/x:y gives xy.
  std::string_view s = trim_white(trim_quotes(trim_white(text)));
  if (auto slash = s.find_last_of("/\\"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
  std::string name;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = char_length(s, i, cp);
    // Walking whole characters (valid after `utf8_lossy`) lets `is_dropped` test code points.
    // Two-byte C1 controls are dropped and other multi-byte characters are kept intact.
    if (!is_dropped(cp)) name.append(s.substr(i, len));
    i += len;
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Bytes come off the end until at most 200 remain. Trailing continuation bytes and then a lead
  // byte go with them, so the cut never leaves half a character.
  while (name.size() > 200) {
    name.pop_back();
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  // Checked on the final name, so ".." or "CON.txt" give empty, which `download_file_name` takes
  // as no usable name.
  if (name.empty() || name == "." || name == ".." || is_reserved_device(name)) return {};
  return name;
}

std::optional<CoreError> DownloadRedirectCheck::operator()(std::string_view next,
                                                          std::optional<std::string_view> previous) const {
  if (auto refusal = allow_any_address(next, previous)) return refusal;
  if (!previous) return std::nullopt;
  if (is_http_url(next) && !(previous->starts_with("https:") && next.starts_with("http:"))) return std::nullopt;
  return CoreError::message("Download of " + url_without_credentials(user_address) + " refused: it redirects to " +
                            url_without_credentials(next));
}

DownloadRedirectCheck check_download_redirect(std::string user_address) {
  return DownloadRedirectCheck{std::move(user_address)};
}

// Example: "+123" gives 123, while "12a", "-1", "" and "+" give none. The check before each step
// refuses 18446744073709551616 (one past UINT64_MAX) instead of letting it wrap.
std::optional<std::uint64_t> announced_length(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view s = *header;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The header is split at every ";", and the first filename* or filename parameter that yields a
// usable name wins, in the order they appear. For filename* the text up to the last '' (charset
// and language) is dropped and the rest percent-decoded. A plain filename is passed as it stands,
// and `sanitize_download_name` trims its quotes.
std::string download_file_name(const std::optional<std::string>& content_disposition, std::string_view final_url) {
  if (content_disposition) {
    std::string_view rest = *content_disposition;
    while (true) {
      auto semi = rest.find(';');
      std::string_view piece = trim_white(rest.substr(0, semi));
      std::string name;
      if (piece.starts_with("filename*=")) {
        std::string_view value = piece.substr(10);
        if (auto q = value.rfind("''"); q != std::string_view::npos) value.remove_prefix(q + 2);
        name = sanitize_download_name(percent_decode(value));
      } else if (piece.starts_with("filename=")) {
        name = sanitize_download_name(piece.substr(9));
      }
      if (!name.empty()) return name;
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  std::string_view url = final_url.substr(0, final_url.find_first_of("?#"));
  std::size_t slashes = 0, at = 0;
  for (; at < url.size() && slashes < 3; ++at) {
    if (url[at] == '/') ++slashes;
  }
  if (slashes == 3) {
    std::string_view path = url.substr(at);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto name = sanitize_download_name(percent_decode(path.substr(path.rfind('/') + 1)));
    if (!name.empty()) return name;
  }
  return "download";
}

// The sink's base is folder/kind. On a fetch failure the sink is discarded before the error is
// mapped; on success `finish` renames the partial.
Result<DownloadedFile> download_to_folder(const HttpClientConfig& config, std::string_view url,
                                          const std::filesystem::path& folder, std::string_view kind,
                                          const DownloadProgressFn& progress) {
  if (!is_http_url(url)) return fail("The address must start with http:// or https://");
  const std::string user(url);
  PartialFileSink sink(folder / std::string(kind), progress);
  auto head = fetch_with_redirects(config, url, kRedirectLimit, check_download_redirect(user), sink);
  if (!head) {
    sink.discard();
    return fail(download_error(head.error(), user));
  }
  return sink.finish();
}

}  // namespace ostramere
