// Whether a survey layer can travel to the phones, and its names there: the
// layer check, table names that never clash with the tables the phone app
// writes itself, and dBASE column names for its fields.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/forms/definition_records.h"
#include "core/forms/name_suffix.h"

namespace ostramere::forms {

// Every problem as a sentence, in a fixed order; empty when the layer can travel.
std::vector<std::string> check_layer_definition(const LayerDefinition& layer);

// ASCII letters lower-cased, a-z and 0-9 kept, every other run one "_",
// "_" trimmed, "l_" before a leading digit; possibly empty.
std::string slugify(std::string_view text);

// Neither empty, nor one of the phone app's own tables, nor "gpkg_..." .
bool is_allowed_table_name(std::string_view name);

// The slug, or the slug with "_2", "_3", ... until it is allowed and not
// taken; empty for a name without letters or digits. A slug beginning
// "gpkg_" gets "l_" in front first, so the search always ends. A caller
// naming many tables against one growing `taken` passes one `counter` to
// every call.
std::string unique_table_name(std::string_view name, const std::set<std::string, std::less<>>& taken,
                              SuffixCounter* counter = nullptr);

// One (id, column name) pair per id, in order: at most 10 characters of
// a-z, 0-9 and "_", all different within one call.
std::vector<std::pair<std::string, std::string>> dbf_column_names(const std::vector<std::string>& ids);

}  // namespace ostramere::forms
