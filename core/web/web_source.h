// A web map service the page registered as a map layer: the record, its
// reader (one JSON object tagged by "kind") and the query-string writer the
// tile requests share.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/json/json_read.h"

namespace ostramere {

// "1.3.0", the version of a WMS source that names none.
std::string default_wms_version();

struct Wms {
  std::string url;
  std::string layers;
  std::string styles;
  std::string format;
  std::string version = default_wms_version();
  bool transparent = true;
};

struct Wmts {
  std::string url;
  bool rest = false;
  std::string layer;
  std::string style;
  std::string format;
  std::string matrix_set;
  std::vector<std::string> matrix_ids;
};

// Immutable once registered; the registry and tile requests share it.
struct WebSource {
  std::variant<Wms, Wmts> service;
};

// The base with white space trimmed, one separator ("?" or "&", none after
// a final "?" or "&") and the pairs as key=value joined by "&". Values are
// percent-encoded byte by byte except letters, digits and ",-./:_~"; keys go
// in as they are.
std::string append_query_pairs(std::string_view base,
                               const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace ostramere

namespace ostramere::json {

template <>
struct RecordSpec<Wms> {
  static constexpr std::string_view name = "Wms";
  static constexpr auto fields = std::to_array<FieldSpec<Wms>>(
      {req<&Wms::url>("url"), req<&Wms::layers>("layers"), opt<&Wms::styles>("styles"),
       req<&Wms::format>("format"), opt<&Wms::version>("version"), opt<&Wms::transparent>("transparent")});
};

template <>
struct RecordSpec<Wmts> {
  static constexpr std::string_view name = "Wmts";
  static constexpr auto fields = std::to_array<FieldSpec<Wmts>>(
      {req<&Wmts::url>("url"), opt<&Wmts::rest>("rest"), opt<&Wmts::layer>("layer"), opt<&Wmts::style>("style"),
       opt<&Wmts::format>("format"), opt<&Wmts::matrix_set>("matrix_set"),
       opt<&Wmts::matrix_ids>("matrix_ids")});
};

// The object form: "kind" ("wms" or "wmts", exact) beside the variant's own
// keys, in any order; unknown keys are skipped, a repeated key is refused.
template <>
struct ValueReader<WebSource> {
  static void read(Reader& r, WebSource& out);
};

}  // namespace ostramere::json
