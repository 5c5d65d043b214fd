// A merge appends each archive's objects to the output table of their layer,
// where they take new fids; the rows of the layer's media child tables
// ("feature_id" naming an object) must follow them. These steps pair the
// fids on both sides of one append and re-point the child rows that a later
// append brings, so no archive's close-ups ever hang on another's objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"

namespace ostramere {

// The fid each object of one archive's layer had there, paired with the fid
// it received in the output; ascending on both sides.
using MovedFids = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The order in which an append must read an archive layer's objects for
// `moved_fids` to pair them: its fid expression, ascending. None when every
// row-id alias is taken by a column.
std::optional<std::string> append_order(const LayerInfo& layer);

// The last row id of a table in the output GeoPackage being built; 0 while
// the file or the table does not exist yet. Every row a later append writes
// comes after it.
Result<std::int64_t> last_row_id(const std::filesystem::path& gpkg, std::string_view table);

// Pairs the archive layer's fids, in `append_order`, with the rows that the
// append wrote into the output's table of the same name after `before`, in
// row-id order (SQLite hands out ever larger ids). Fails when the layer has
// no order or the two sides hold different numbers of rows.
Result<MovedFids> moved_fids(const Gpkg& archive, const LayerInfo& layer, const std::filesystem::path& gpkg,
                             std::int64_t before);

// Points the rows of `child` written after `before` at the new fids of their
// objects. A row whose feature_id names none of the moved objects (an orphan
// in its archive, or its object was not merged) keeps pointing at no object:
// a positive number becomes its negative, which no merged object has; any
// other value stays. A table without "feature_id" is left as it is. All or
// nothing: on failure no row has changed.
Status repoint_child_rows(const std::filesystem::path& gpkg, std::string_view child, std::int64_t before,
                          const MovedFids& moved);

// Removes the rows of `table` written after `before`: an append whose rows
// could not be re-pointed takes them back out.
Status remove_rows_after(const std::filesystem::path& gpkg, std::string_view table, std::int64_t before);

}  // namespace ostramere
