// Values that arrive already parsed (command arguments, build plans) are read
// as such: an object holds each key once, with its last value, and its keys
// are visited in byte order. Reading the text through this first gives the
// record reader exactly that view.
#pragma once

#include <string>
#include <string_view>

namespace ostramere::json {

// The value's text with every object's keys deduplicated (last value kept)
// and sorted in byte order. Malformed text, or text nested deeper than the
// record reader would ever go, comes back unchanged for the record reader to
// refuse with its own message.
std::string as_parsed_value(std::string_view text);

}  // namespace ostramere::json
