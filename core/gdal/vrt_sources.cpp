#include "core/gdal/vrt_sources.h"
#include <fmt/format.h>
#include "core/base/text.h"

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Far beyond any honest VRT; the text is read whole to be parsed.
constexpr std::uintmax_t kMaxVrtBytes = 16u << 20;
constexpr int kMaxVrtDepth = 8;

struct XmlFree {
  void operator()(CPLXMLNode* node) const { CPLDestroyXMLNode(node); }
};

bool is_source_element(const char* name) {
  std::string_view n(name);
  return n == "SourceFilename" || n == "SrcDataSource" || n == "SourceDataset";
}

std::string element_text(const CPLXMLNode* node) {
  for (const CPLXMLNode* child = node->psChild; child; child = child->psNext) {
    if (child->eType == CXT_Text && child->pszValue) return child->pszValue;
  }
  return {};
}

bool relative_to_vrt(const CPLXMLNode* node) {
  for (const CPLXMLNode* child = node->psChild; child; child = child->psNext) {
    if (child->eType != CXT_Attribute || !child->pszValue) continue;
    std::string name = child->pszValue;
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "relativetovrt") return element_text(child) == "1";
  }
  return false;
}

// False when the elements nest deeper than any honest VRT does.
bool collect_sources(const CPLXMLNode* node, std::vector<std::pair<std::string, bool>>& out, int depth = 0) {
  if (depth > 64) return false;
  for (; node; node = node->psNext) {
    if (node->eType != CXT_Element) continue;
    if (node->pszValue && is_source_element(node->pszValue)) out.emplace_back(element_text(node), relative_to_vrt(node));
    if (!collect_sources(node->psChild, out, depth + 1)) return false;
  }
  return true;
}

// The first `limit` bytes of a file, read through GDAL's virtual file layer
// so members of an archive read as GDAL will read them. A path outside
// /vsi must be a regular file: opening a FIFO would wait for ever.
std::optional<std::string> read_head(const std::string& name, std::size_t limit) {
  if (!name.starts_with("/vsi")) {
    std::error_code ec;
    if (!fs::is_regular_file(name, ec)) return std::nullopt;
  }
  VSILFILE* file = VSIFOpenL(name.c_str(), "rb");
  if (!file) {
    CPLErrorReset();
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  const std::size_t got = VSIFReadL(bytes.data(), 1, limit, file);
  VSIFCloseL(file);
  CPLErrorReset();
  bytes.resize(got);
  return bytes;
}

bool vrt_head(std::string_view text) {
  text = text.substr(0, 1024);
  return text.find("<VRTDataset") != std::string_view::npos || text.find("<OGRVRTDataSource") != std::string_view::npos;
}

// A ZIP archive as GDAL opens it: "/vsizip/{path}", its members below.
struct Archive {
  std::string prefix;
};

std::string not_picked(const std::string& shown, const std::string& source) {
  return shown + " reads " + source +
         ", which was not chosen through a dialog; a virtual dataset may only read files you picked";
}

// The member a relative source inside an archive names, or none when the
// path leaves the archive. A text GDAL could take for a connection string
// ("DRIVER:...") is no member name either.
std::optional<std::string> member_of(const Archive& archive, const std::string& vrt_name, const std::string& text) {
  if (text.empty() || text.find(':') != std::string::npos || text.find('\\') != std::string::npos) return std::nullopt;
  const fs::path vrt_member(vrt_name.substr(archive.prefix.size()));
  const fs::path member = (vrt_member.relative_path().parent_path() / text).lexically_normal();
  if (member.empty() || member.is_absolute() || *member.begin() == ".." || member == ".") return std::nullopt;
  return member.string();
}

Status check_at_depth(const std::string& name, const std::optional<Archive>& archive, const std::string& shown,
                      const std::function<bool(const fs::path&)>& may_read, int depth) {
  auto head = read_head(name, 1024);
  if (!head || !vrt_head(*head)) return {};
  if (depth > kMaxVrtDepth) return fail(shown + " nests virtual datasets more than 8 deep");
  auto text = read_head(name, kMaxVrtBytes + 1);
  if (!text || text->size() > kMaxVrtBytes) return fail(shown + " is too large to be a virtual dataset");
  std::unique_ptr<CPLXMLNode, XmlFree> root(CPLParseXMLString(text->c_str()));
  CPLErrorReset();
  if (!root) return fail(shown + " is not a readable virtual dataset");
  std::vector<std::pair<std::string, bool>> sources;
  if (!collect_sources(root.get(), sources)) return fail(shown + " is not a readable virtual dataset");
  for (const auto& [text_path, relative] : sources) {
    fs::path source(text_path);
    if (archive && relative && source.is_relative()) {
      // Read from the archive, which was picked: fine while it stays inside.
      auto member = member_of(*archive, name, text_path);
      if (!member) {
        return fail(shown + " reads " + text_path +
                    ", which lies outside its archive; a virtual dataset in an archive may only read files inside "
                    "it or files you picked");
      }
      OST_CHECK(check_at_depth(archive->prefix + "/" + *member, archive, shown, may_read, depth + 1));
      continue;
    }
    if (relative && source.is_relative()) source = fs::path(name).parent_path() / source;
    bool plain = !text_path.empty() && source.is_absolute() && !text_path.starts_with("/vsi");
    if (!plain || !may_read(source)) return fail(not_picked(shown, text_path));
    OST_CHECK(check_at_depth(source.string(), std::nullopt, shown, may_read, depth + 1));
  }
  return {};
}

// GDAL opens a ".zip" through /vsizip/; whichever member it takes, every
// member that is a virtual dataset is checked.
Status check_archive(const fs::path& path, const std::string& shown,
                     const std::function<bool(const fs::path&)>& may_read) {
  const Archive archive{"/vsizip/" + path.string()};
  char** members = VSIReadDirRecursive(archive.prefix.c_str());
  CPLErrorReset();
  Status result;
  for (char** m = members; m && *m && result; ++m) {
    const std::string member = *m;
    if (member.empty() || member.ends_with('/')) continue;
    result = check_at_depth(archive.prefix + "/" + member, archive, shown, may_read, 0);
  }
  CSLDestroy(members);
  return result;
}

}  // namespace

bool looks_like_vrt(const fs::path& path) {
  auto head = read_head(path.string(), 1024);
  return head && vrt_head(*head);
}

Status check_vrt_sources(const fs::path& path, const std::string& shown,
                         const std::function<bool(const fs::path&)>& may_read) {
  if (ascii_lower(path.extension().string()) == ".zip") return check_archive(path, shown, may_read);
  return check_at_depth(path.string(), std::nullopt, shown, may_read, 0);
}

Status refuse_special_neighbours(const std::filesystem::path& path, const std::string& shown) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool folder = fs::is_directory(path, ec);
  const fs::path where = folder ? path : path.parent_path();
  const std::string stem = ascii_lower(path.stem().string()) + ".";
  // A folder of a hundred thousand files is read by GDAL anyway; looking at
  // each entry's type costs no more than GDAL's own listing.
  for (fs::directory_iterator it(where, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!folder && !ascii_lower(name).starts_with(stem)) continue;
    std::error_code type_ec;
    const fs::file_status status = it->status(type_ec);
    if (type_ec) continue;
    if (fs::is_regular_file(status) || fs::is_directory(status)) continue;
    return fail(fmt::format("{} cannot be opened: {} beside it is not a regular file (a pipe, socket or device)",
                            shown, utf8_lossy(name)));
  }
  return {};
}

}  // namespace ostramere
