/*
 * Reads a survey archive's metadata.json with a size cap, and checks its syntax and nesting depth
 * before parsing it. The other functions then answer questions about the parsed tree: whether its
 * data-format major version can be read, the text along a path of keys, the GeoPackage digest and
 * whether a file matches it, whether a manifest item names an archive path, a readable device
 * label and where media can be fetched. Every lookup goes through meta_at, which accepts a null
 * tree, so an archive without metadata reads as an empty one.
 */
#include "core/archive/backup_meta.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/base/fd.h"
#include "core/base/sha256.h"
#include "core/json/json_read.h"
#include "core/json/json_value.h"
#include "core/base/text.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The position of the first white-space character and of the one after it.
std::optional<std::pair<std::size_t, std::size_t>> first_white(std::string_view s) {
  // U8_NEXT works on int32_t offsets and moves i past the whole code point, so a two-byte space
  // character at byte 5 gives (5, 7).
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    // A negative c marks an ill-formed sequence, which is stepped over rather than taken as a
    // space.
    if (c >= 0 && u_isUWhiteSpace(c)) return std::pair<std::size_t, std::size_t>(start, i);
  }
  return std::nullopt;
}

// Lower-case keys, compared ignoring ASCII case, paired with the spelling a label shows; the array
// size must equal the number of entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kDeviceBrands = {{
    {"samsung", "Samsung"}, {"xiaomi", "Xiaomi"},   {"redmi", "Redmi"},     {"poco", "POCO"},
    {"oppo", "OPPO"},       {"vivo", "vivo"},       {"realme", "realme"},   {"google", "Google"},
    {"oneplus", "OnePlus"}, {"huawei", "Huawei"},   {"honor", "HONOR"},     {"motorola", "Motorola"},
    {"nokia", "Nokia"},     {"apple", "Apple"},     {"infinix", "Infinix"}, {"tecno", "TECNO"},
    {"asus", "ASUS"},       {"sony", "Sony"},       {"lenovo", "Lenovo"},
}};

std::optional<std::string_view> brand_for(std::string_view key) {
  for (const auto& [k, brand] : kDeviceBrands) {
    if (ascii_iequals(k, key)) return brand;
  }
  return std::nullopt;
}

// Trimmed text under "surveyor"."device_info"; "unknown" in any ASCII case counts as absent, so it
// never reaches a label.
std::string device_part(const Json* metadata, std::string_view key) {
  auto text = meta_text(metadata, {"surveyor", "device_info", key});
  std::string value(trim_white(text.value_or("")));
  if (ascii_iequals(value, "unknown")) value.clear();
  return value;
}

// The extension of a path's last component, dot included, unless that dot
// is the component's first character.
std::string_view without_extension(std::string_view path) {
  auto slash = path.rfind('/');
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  auto dot = path.rfind('.');
  // The dot <= start test also leaves "a.b/c" whole, because rfind's dot lies in a folder name
  // before the last slash.
  if (dot == std::string_view::npos || dot <= start) return path;
  return path.substr(0, dot);
}

}  // namespace

Result<std::optional<Json>> read_metadata_json(const fs::path& work_dir, std::uint64_t max_bytes) {
  const fs::path file = work_dir / "metadata.json";
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // A missing file, a symbolic link refused by O_NOFOLLOW, or a non-regular file all answer none
  // rather than an error.
  if (!fd) return std::optional<Json>();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<Json>();
  // The size comes from fstat before any allocation, so the buffer is never sized past the cap.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail("metadata.json is larger than 64 MB");
  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < text.size()) {
    ssize_t got = ::read(fd.get(), text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    // An early end of file or a read error stops the loop, and the short count then answers none.
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  fd.reset();
  if (have != text.size()) return std::optional<Json>();  // could not be read whole
  // Some writers start UTF-8 files with a byte-order mark; JSON allows none,
  // but the text after it is the metadata all the same.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  // Syntax and depth are checked on the raw text first, so Json::parse is only given text that
  // passes both.
  if (auto ok = json::check_syntax(text); !ok) return fail(CoreError::json(ok.error()));
  if (auto at = json::too_deep_at(text)) {
    return fail(CoreError::json("recursion limit exceeded" + json::position_suffix(text, *at)));
  }
  try {
    return std::optional<Json>(Json::parse(text));
  } catch (const std::exception& e) {
    return fail(CoreError::json(e.what()));
  }
}

Status check_data_format(const Json& metadata) {
  auto version = meta_text(&metadata, {"data_format_version"});
  // A missing or non-text version passes, as do "abc", "" and "+", which have no digits to read.
  if (!version) return {};
  std::string_view major(*version);
  // Only the major part counts: "2.0" gives "2" and fails, "1.9" gives "1" and passes, "+3" gives
  // "3" and fails.
  if (auto dot = major.find('.'); dot != std::string_view::npos) major = major.substr(0, dot);
  std::string_view digits = major;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return {};
  for (char c : digits) {
    if (!is_digit(c)) return {};
  }
  std::uint32_t number = 0;
  // from_chars takes no leading '+', which is why it was stripped above.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return {};  // too large for 32 bits: passes
  if (number >= 2) {
    return fail(fmt::format("This backup uses data format {}; this Ostramere reads format 1.x. Update Ostramere.",
                            *version));
  }
  return {};
}

const Json* meta_at(const Json* metadata, std::initializer_list<std::string_view> path) {
  const Json* at = metadata;
  for (auto key : path) {
    // A null tree or a step that is not an object ends the walk; an empty path answers the tree
    // itself.
    if (!at || !at->is_object()) return nullptr;
    auto it = at->find(std::string(key));
    if (it == at->end()) return nullptr;
    // The pointer refers into the caller's tree and is valid only while that tree lives.
    at = &*it;
  }
  return at;
}

std::optional<std::string> meta_text(const Json* metadata, std::initializer_list<std::string_view> path) {
  const Json* v = meta_at(metadata, path);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::string> manifest_gpkg_hash(const Json* metadata) {
  return meta_text(metadata, {"file_manifest", "gpkg_hash"});
}

Result<std::string> sha256_file_hex(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(CoreError::io_errno());
  Sha256 hash;
  std::vector<char> block(65'536);
  while (true) {
    ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(CoreError::io_errno());
    // A read of zero bytes is the end of the file.
    if (got == 0) break;
    hash.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  return hash.hex_digest();
}

Result<std::optional<bool>> verify_gpkg_hash(const std::optional<std::string>& expected, const fs::path& file) {
  if (!expected) return std::optional<bool>();
  std::string_view want(*expected);
  if (want.starts_with("sha256:")) want.remove_prefix(7);
  want = trim_white(want);
  // Only the length is checked, not that the text is hexadecimal; 64 bytes of other text still
  // read the file and answer false.
  if (want.size() != 64) return std::optional<bool>();
  OST_TRY(auto actual, sha256_file_hex(file));
  // Ignoring ASCII case lets an upper-case expected digest match the lower-case hex digest.
  return std::optional<bool>(ascii_iequals(actual, want));
}

bool manifest_item_matches(const Json& item, std::string_view path) {
  if (!item.is_object()) return false;
  auto file_path = meta_text(&item, {"file_path"});
  auto tiles_path = meta_text(&item, {"tiles_path"});
  if (file_path && *file_path == path) return true;
  if (tiles_path && *tiles_path == path) return true;
  // The stem comparison uses only "file_path"; a "tiles_path" must match exactly.
  return file_path && without_extension(*file_path) == without_extension(path);
}

std::string device_label(const Json* metadata) {
  std::string manufacturer = device_part(metadata, "manufacturer");
  std::string model = device_part(metadata, "model");
  // Without a model, the manufacturer text may hold both: a first word found in kDeviceBrands
  // becomes the manufacturer and the rest the model, otherwise the whole text is the model, e.g.
  // "acme X2" gives model "acme X2" and no manufacturer.
  if (model.empty()) {
    std::string first = manufacturer;
    std::string rest;
    if (auto ws = first_white(manufacturer)) {
      first = manufacturer.substr(0, ws->first);
      rest = std::string(trim_white(std::string_view(manufacturer).substr(ws->second)));
    }
    if (brand_for(first)) {
      manufacturer = first;
      model = rest;
    } else {
      model = manufacturer;
      manufacturer.clear();
    }
  }
  // A known manufacturer takes the table's spelling; an unknown one is kept as written.
  std::string brand = std::string(brand_for(manufacturer).value_or(manufacturer));

  // Samsung model numbers: SM-A525F is the Galaxy A52.
  {
    std::string upper = model;
    for (char& c : upper) c = ascii_upper(c);
    if (upper.starts_with("SM-")) {
      std::string_view tail = std::string_view(upper).substr(3);
      // The series is one of A, E, F or M, then three digits, then only letters and digits, so
      // "SM-M215F" becomes "Galaxy M21" from the letter and the next two digits.
      bool series = tail.size() >= 4 && (tail[0] == 'A' || tail[0] == 'E' || tail[0] == 'F' || tail[0] == 'M') &&
                    is_digit(tail[1]) && is_digit(tail[2]) && is_digit(tail[3]);
      if (series) {
        for (char c : tail.substr(4)) series = series && is_alnum(c);
      }
      if (series) model = fmt::format("Galaxy {}{}", tail[0], tail.substr(1, 2));
    }
  }
  // Xiaomi model numbers: MI 9 is the Mi 9.
  if (model.size() >= 3 && model.starts_with("MI") && (model[2] == ' ' || is_digit(model[2]))) {
    model = fmt::format("Mi{}", model.substr(2));
  }

  std::string label;
  if (brand.empty()) label = model;
  else if (model.empty()) label = brand;
  else if (ascii_lower(model).starts_with(ascii_lower(brand))) label = model;
  else label = fmt::format("{} {}", brand, model);
  return label.empty() ? "Unknown device" : label;
}

std::optional<RemoteMedia> read_remote_media(const Json* metadata) {
  auto site = meta_text(metadata, {"server", "site_id"});
  auto route = meta_text(metadata, {"server", "media_route"});
  // Both values must be text, the site must not be empty, and the route must begin with "/".
  if (!site || !route || site->empty() || !route->starts_with("/")) return std::nullopt;
  return RemoteMedia{*site, *route};
}

}  // namespace ostramere
