/*
 * Builds the query strings that tile requests share and reads a WebSource from JSON. The reader
 * first saves each entry as raw text, because the "kind" tag that picks Wms or Wmts may come after
 * them. Only then does it parse each entry into the chosen record through that record's RecordSpec
 * field table.
 */
#include "core/web/web_source.h"

#include <array>
#include <optional>

#include "core/base/text.h"

namespace ostramere {

std::string default_wms_version() { return "1.3.0"; }

namespace {

// These are the bytes that append_query_pairs copies into a value unchanged; every other byte,
// including each byte of a multi-byte UTF-8 character, becomes %XX.
bool stays_unencoded(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
}

}  // namespace

std::string append_query_pairs(std::string_view base,
                               const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out(trim_white(base));
  if (out.empty()) {
    out = "?";
  } else if (out.back() != '&' && out.back() != '?') {
    out += out.find('?') == std::string::npos ? '?' : '&';
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) out += '&';
    first = false;
    out += key;
    out += '=';
    for (unsigned char c : value) {
      if (stays_unencoded(c)) {
        out += static_cast<char>(c);
      } else {
        // The high nibble and then the low nibble in uppercase hex: a space, 0x20, becomes "%20".
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

}  // namespace ostramere

namespace ostramere::json {

namespace {

// The kept entries are read as the chosen variant: each listed key with its
// own type, unknown keys skipped, required keys checked afterwards in
// declaration order.
template <class V>
V read_variant(Reader& outer, std::size_t close,
               const std::vector<std::tuple<std::string, std::size_t, std::string_view>>& entries) {
  using Spec = RecordSpec<V>;
  constexpr std::size_t n = Spec::fields.size();
  V value{};
  std::array<bool, n> seen{};
  // Each key is found by a linear scan of the field table, and keys outside it are skipped. Each
  // kept value is parsed again from its saved text by a fresh Reader.
  for (const auto& [key, key_offset, text] : entries) {
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (Spec::fields[i].key == key) index = i;
    }
    if (index == n) continue;
    if (seen[index]) outer.fail_at(key_offset, "duplicate field `" + key + "`");
    Reader inner(text);
    Spec::fields[index].read(inner, value);
    seen[index] = true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (Spec::fields[i].required && !seen[i]) {
      // A missing field has no key to point at, so it is reported at the closing brace.
      outer.fail_at(close, "missing field `" + std::string(Spec::fields[i].key) + "`");
    }
  }
  return value;
}

}  // namespace

void ValueReader<WebSource>::read(Reader& r, WebSource& out) {
  r.skip_ws();
  if (r.peek() != '{') r.invalid_type("internally tagged enum WebSource");
  r.enter();
  r.advance();
  std::optional<std::string> kind;
  std::size_t kind_offset = 0;
  std::vector<std::tuple<std::string, std::size_t, std::string_view>> entries;
  std::string key;
  std::size_t key_offset = 0;
  bool first = true;
  while (r.next_object_key(first, key, key_offset)) {
    first = false;
    // The tag must be a string and may come anywhere among the keys; its offset is kept so that an
    // unknown name is reported where it stands.
    if (key == "kind") {
      if (kind) r.fail_at(key_offset, "duplicate field `kind`");
      r.skip_ws();
      kind_offset = r.offset();
      if (r.peek() != '"') r.invalid_type("variant identifier");
      kind = r.read_string();
      continue;
    }
    // A repeated key is caught in read_variant, and only when the chosen variant lists that key.
    entries.emplace_back(key, key_offset, r.value_text());
  }
  std::size_t close = r.offset();
  r.advance();
  r.leave();
  if (!kind) r.fail_at(close, "missing field `kind`");
  if (*kind == "wms") {
    out.service = read_variant<Wms>(r, close, entries);
  } else if (*kind == "wmts") {
    out.service = read_variant<Wmts>(r, close, entries);
  } else {
    r.fail_at(kind_offset, unknown_variant(*kind, {"wms", "wmts"}));
  }
}

}  // namespace ostramere::json
