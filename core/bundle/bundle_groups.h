// How the features of a table group become the phone's features: one per
// part of a multi-part geometry, with only the properties the phone reads
// for the group's kind.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bundle/build_plan.h"

namespace ostramere::bundle {

enum class GroupKind { geofence, landmark, destination };

// Each element of a Multi* geometry's coordinates as its single geometry.
std::vector<nlohmann::json> explode_multipoint(const nlohmann::json& coordinates);
std::vector<nlohmann::json> explode_multilinestring(const nlohmann::json& coordinates);
std::vector<nlohmann::json> explode_multipolygon(const nlohmann::json& coordinates);

class PhoneFeatures {
 public:
  PhoneFeatures(GroupKind kind, std::string group, PlanFromTable from)
      : kind_(kind), group_(std::move(group)), from_(std::move(from)) {}
  // One GeoJSON feature of the converted table; what does not fit is dropped.
  void add(const nlohmann::json& feature);
  // {"type": "FeatureCollection", "features": [...]}.
  nlohmann::json collection() &&;

 private:
  GroupKind kind_;
  std::string group_;
  PlanFromTable from_;
  std::uint32_t parts_ = 0;
  std::vector<nlohmann::json> features_;
};

}  // namespace ostramere::bundle
