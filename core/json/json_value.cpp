/*
 * Guards JSON parsing against deep nesting and rebuilds values with object members in byte order.
 * parse_bounded runs the bracket scan of too_deep_at before nlohmann's parser, so an over-deep
 * text is refused before any tree is built.
 */
#include "core/json/json_value.h"

#include <algorithm>
#include <vector>

namespace ostramere::json {

std::optional<std::size_t> too_deep_at(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The escaped character is skipped so that an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // With limit 127, 128 '[' in a row return offset 127, the 128th bracket.
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<Json> parse_bounded(std::string_view text) {
  if (too_deep_at(text)) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

Json sorted_members(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(sorted_members(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<const std::string*> names;
  names.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) names.push_back(&it.key());
  // std::string compares as unsigned bytes (char_traits<char>::compare).
  std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  Json out = Json::object();
  for (const std::string* name : names) out[*name] = sorted_members(value.at(*name));
  return out;
}

}  // namespace ostramere::json
