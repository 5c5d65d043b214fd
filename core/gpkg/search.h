// Full-text search over the in-memory index of one or more GeoPackages, and
// adding a layer that the opening left out to that index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/gpkg/gpkg.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct SearchHit {
  std::string source;
  std::string table;
  std::int64_t fid = 0;
  std::optional<std::string> title;
  std::string snippet;
  std::optional<double> lon;
  std::optional<double> lat;
  double rank = 0;  // bm25: lower is better
};

// The user's words as query tokens: split at Unicode white space, trimmed of
// every character that is neither a letter nor a digit at both ends, empty
// pieces dropped, double quotes doubled.
std::vector<std::string> search_text_tokens(std::string_view text);

// The FTS5 query of the tokens: each quoted, the last one a prefix. Empty
// when there is no token.
std::string search_match_query(const std::vector<std::string>& tokens);

// The best hits of one GeoPackage, best first, at most `limit` (at least
// one row is asked of SQLite). No token: no hit, and SQLite is not touched.
Result<std::vector<SearchHit>> search_gpkg(const Gpkg& gpkg, std::string_view text, std::uint32_t limit);

// Searches each GeoPackage in turn and merges the hits by rank; equal ranks
// keep the order of the GeoPackages. At most `limit` hits; the first failure
// fails the whole search.
Result<std::vector<SearchHit>> search_gpkgs(const std::vector<std::shared_ptr<Gpkg>>& gpkgs, std::string_view text,
                                            std::uint32_t limit);

// Adds one layer of the GeoPackage's catalogue to its index; the rows added,
// or 0 when the layer is indexed already (also when another request is
// filling it at the same moment). "Unknown table {}" for a table the
// catalogue does not have.
Result<std::uint64_t> index_gpkg_layer(Gpkg& gpkg, std::string_view table);


}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::SearchHit> {
  using R = ostramere::SearchHit;
  static constexpr std::string_view name = "SearchHit";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::source>("source"),
      field<&R::table>("table"),
      field<&R::fid>("fid"),
      field<&R::title>("title"),
      field<&R::snippet>("snippet"),
      field<&R::lon>("lon"),
      field<&R::lat>("lat"),
      field<&R::rank>("rank"),
  });
};
