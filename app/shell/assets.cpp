/*
 * Serves the front-end files compiled into the executable. answer_asset maps a request path to a
 * table entry, falling back through several names, then Brotli-decompresses the entry's bytes and
 * labels them with a content type taken from the extension. find_asset's binary search needs the
 * table sorted by path; in an unsorted table, entries that exist could be missed.
 */
#include "app/shell/assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "core/base/text.h"
#include "core/base/log.h"

namespace ostramere {

namespace {

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound yields the first entry not less than the path, and only an exact match counts, so
  // "/a" never matches "/a.css".
  if (it != table.end() && it->path == path) return &*it;
  return nullptr;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},
  }};
  // Only the last name's extension counts: "/a.b/c" has none and gets octet-stream, while
  // "x.tar.GZ" gives "gz" once lower-cased, which the table does not list.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext = ascii_lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> data) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  // Output is drained in 64 KiB chunks, and the loop repeats only while the decoder reports that
  // it needs more output space.
  std::array<unsigned char, 65536> buf;
  std::size_t avail_in = data.size();
  const std::uint8_t* next_in = data.data();
  BrotliDecoderResult r;
  do {
    std::size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // Truncated input stops with NEEDS_MORE_INPUT, which fails here like any decoding error.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<AssetAnswer> answer_asset(std::string_view request_path, std::span<const AssetEntry> table) {
  // The query and fragment are cut off first, and both "/" and "" then become index.html.
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  std::string path(request_path.starts_with('/') ? request_path.substr(1) : request_path);
  if (path.empty()) path = "index.html";

  auto logger = log::get("ostramere_lib::assets");
  std::string served = "/" + path;
  const AssetEntry* entry = find_asset(table, served);
  if (!entry && path.starts_with("glyphs/") && path.ends_with(".pbf")) {
    // A glyph range the page does not carry (Thai, Chinese...) is an empty
    // range: the page would otherwise hand the renderer an HTML document.
    AssetAnswer empty;
    empty.path = served;
    empty.content_type = content_type_for(served);
    return empty;
  }
  // The fallbacks go in order, for example for "about": "/about", "/about.html",
  // "/about/index.html", then "/index.html", so an unknown route still gets the application page.
  if (!entry) {
    logger->debug("Asset `{}` not found; fallback to {}.html", path, path);
    served = "/" + path + ".html";
    entry = find_asset(table, served);
  }
  if (!entry) {
    logger->debug("Asset `{}` not found; fallback to {}/index.html", path, path);
    served = "/" + path + "/index.html";
    entry = find_asset(table, served);
  }
  if (!entry) {
    logger->debug("Asset `{}` not found; fallback to index.html", path);
    served = "/index.html";
    entry = find_asset(table, served);
  }
  // Null only when even "/index.html" is absent from the table.
  if (!entry) return std::nullopt;

  auto body = brotli_decompress({entry->data, entry->size});
  if (!body) return std::nullopt;  // the build made the table; cannot happen
  AssetAnswer answer;
  answer.path = served;
  answer.content_type = content_type_for(served);
  answer.body = std::move(*body);
  // is_page follows the name actually served, so a fallback to index.html counts as a page.
  answer.is_page = served.ends_with(".html");
  return answer;
}

}  // namespace ostramere
