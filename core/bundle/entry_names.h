// Names of the files inside one bundle: a slug of the user's name in its
// kind's folder, numbered when an earlier entry took it.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace ostramere::bundle {

// Entry names already handed out in one build (exact byte comparison).
using TakenNames = std::set<std::string, std::less<>>;

// "{folder}/{slug}.{extension}", or "{folder}/{slug}-{n}.{extension}" with
// the first free n from 2; records the answer in `taken`.
std::string unique_entry_path(std::string_view folder, std::string_view name, std::string_view extension,
                              TakenNames& taken);

// The name under which a step writes an entry into the work folder first:
// every "/" becomes "-".
std::string work_file_name(std::string_view entry);

}  // namespace ostramere::bundle
