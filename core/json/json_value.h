// JSON values read from files: the reply writer and nlohmann's copies recurse
// once per nesting level, so a value nested thousands deep must never be
// built. Every JSON text from outside that becomes a Json goes through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json/json_write.h"

namespace ostramere::json {

// The record reader's nesting limit.
constexpr int kMaxNesting = 127;

// The offset of the first bracket that opens level 128, or none.
std::optional<std::size_t> too_deep_at(std::string_view text, int limit = kMaxNesting);

// The value of a JSON text, or none when the text is not JSON or nests
// deeper than kMaxNesting.
std::optional<Json> parse_bounded(std::string_view text);

// The value with every object's members in ascending byte order of their
// names, at every level: JSON built at run time (GeoJSON, clip shapes) is
// written this way, while `Json` keeps the order members were added in.
Json sorted_members(const Json& value);

}  // namespace ostramere::json
