#include "core/gdal/vrt_sources.h"
#include <fmt/format.h>
#include "core/base/text.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <cpl_error.h>
#include <cpl_minixml.h>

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

Status check_at_depth(const fs::path& path, const std::string& shown,
                      const std::function<bool(const fs::path&)>& may_read, int depth) {
  if (!looks_like_vrt(path)) return {};
  if (depth > kMaxVrtDepth) return fail(shown + " nests virtual datasets more than 8 deep");
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxVrtBytes) return fail(shown + " is too large to be a virtual dataset");
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<CPLXMLNode, XmlFree> root(CPLParseXMLString(text.c_str()));
  CPLErrorReset();
  if (!root) return fail(shown + " is not a readable virtual dataset");
  std::vector<std::pair<std::string, bool>> sources;
  if (!collect_sources(root.get(), sources)) return fail(shown + " is not a readable virtual dataset");
  for (const auto& [text_path, relative] : sources) {
    fs::path source(text_path);
    if (relative && source.is_relative()) source = path.parent_path() / source;
    bool plain = !text_path.empty() && source.is_absolute() && !text_path.starts_with("/vsi");
    if (!plain || !may_read(source)) {
      return fail(shown + " reads " + text_path +
                  ", which was not chosen through a dialog; a virtual dataset may only read files you picked");
    }
    OST_CHECK(check_at_depth(source, shown, may_read, depth + 1));
  }
  return {};
}

}  // namespace

bool looks_like_vrt(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[1024];
  in.read(head, sizeof head);
  std::string_view text(head, static_cast<std::size_t>(in.gcount()));
  return text.find("<VRTDataset") != std::string_view::npos || text.find("<OGRVRTDataSource") != std::string_view::npos;
}

Status check_vrt_sources(const fs::path& path, const std::string& shown,
                         const std::function<bool(const fs::path&)>& may_read) {
  return check_at_depth(path, shown, may_read, 0);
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
