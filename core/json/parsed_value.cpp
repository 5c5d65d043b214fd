#include "core/json/parsed_value.h"
#include "core/json/json_value.h"

#include <nlohmann/json.hpp>

namespace ostramere::json {

namespace {

// Deeper values fail in the record reader anyway ("recursion limit
// exceeded"); keeping them out of the map-based parse keeps its recursive
// printer off long chains of brackets.
constexpr int max_depth = 200;

bool shallow_enough(std::string_view text) { return !too_deep_at(text, max_depth); }

}  // namespace

std::string as_parsed_value(std::string_view text) {
  if (!shallow_enough(text)) return std::string(text);
  // nlohmann::json keeps objects in a std::map: byte order, last value wins.
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::string(text);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ostramere::json
