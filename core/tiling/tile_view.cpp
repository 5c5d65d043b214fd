/*
 * Builds a VRT that turns an inspected raster into 8-bit display bands. plan_view_bands picks the
 * source bands, their color interpretations and one linear scale from the data type and options;
 * write_view_vrt writes the VRT XML from that plan. When the scale is not identity, colour bands
 * become ComplexSource elements with ScaleOffset and ScaleRatio, while alpha and mask bands are
 * copied unscaled as SimpleSource. Notes about dropped or reinterpreted bands go into the caller's
 * warnings list.
 */
#include "core/tiling/tile_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/json/plain_decimal.h"
#include "core/raster/view_vrt.h"

namespace ostramere {

namespace {

struct ValueRange {
  double min = 0;
  double max = 255;
};

ValueRange source_range(const RasterInspection& inspection, const ConvertOptions& options,
                        std::vector<std::string>& warnings) {
  const std::string& type = inspection.data_type;
  if (type == "Byte") return {0, 255};
  if (type == "Int16" || type == "Int32" || type == "UInt16" || type == "UInt32") {
    // Integers default to 0..10000 and floats to 0..0.3; options.min_value and options.max_value
    // can override either end.
    return {options.min_value.value_or(0), options.max_value.value_or(10000)};
  }
  if (type == "Float32" || type == "Float64") return {options.min_value.value_or(0), options.max_value.value_or(0.3)};
  warnings.push_back(fmt::format("Unusual data type {}; assuming 0-255.", type));
  return {0, 255};
}

bool is_rgba(const RasterInspection& inspection) {
  return inspection.data_type == "Byte" && inspection.bands.size() >= 4 &&
         inspection.bands[3].color_interpretation == "Alpha";
}

void append_source(std::string& out, const std::string& source, std::uint64_t band, const RasterInspection& in,
                   const ViewPlan* scaling) {
  const char* element = scaling ? "ComplexSource" : "SimpleSource";
  out += fmt::format("    <{}>\n", element);
  out += fmt::format("      <SourceFilename relativeToVRT=\"0\">{}</SourceFilename>\n", source);
  // Band 0 is the plan's marker for the dataset mask, written as "mask,1".
  out += fmt::format("      <SourceBand>{}</SourceBand>\n", band == 0 ? std::string("mask,1") : std::to_string(band));
  out += fmt::format("      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"{}\" ySize=\"{}\" />\n", in.width, in.height);
  out += fmt::format("      <DstRect xOff=\"0\" yOff=\"0\" xSize=\"{}\" ySize=\"{}\" />\n", in.width, in.height);
  if (scaling) {
    out += fmt::format("      <ScaleOffset>{}</ScaleOffset>\n", view_scale_text(scaling->scale_offset));
    out += fmt::format("      <ScaleRatio>{}</ScaleRatio>\n", view_scale_text(scaling->scale_ratio));
  }
  out += fmt::format("    </{}>", element);
}

}  // namespace

std::string view_scale_text(double value) {
  // A negative zero is written as "-0" directly. Example: range.min = 0 gives offset −0 × ratio =
  // −0.
  if (value == 0 && std::signbit(value)) return "-0";
  return json::format_plain_decimal(value);
}

Result<ViewPlan> plan_view_bands(const RasterInspection& inspection, const ConvertOptions& options,
                                 std::vector<std::string>& warnings) {
  ViewPlan plan;
  const std::uint64_t count = inspection.band_count;
  if (count == 0) return fail("The raster has no bands");
  // One or two bands give gray from band 1 alone.
  if (count <= 2) {
    plan.bands = {1};
    plan.color_interps = {"Gray"};
    if (count == 2) warnings.push_back("Band 2 was ignored (treated as a single-band grayscale raster).");
  } else if (count == 3) {
    plan.bands = {1, 2, 3};
    plan.color_interps = {"Red", "Green", "Blue"};
  } else if (count == 4) {
    plan.bands = {1, 2, 3};
    plan.color_interps = {"Red", "Green", "Blue"};
    if (is_rgba(inspection)) {
      plan.bands.push_back(4);
      plan.color_interps.push_back("Alpha");
    } else {
      warnings.push_back("The fourth band was dropped; transparent areas become black.");
    }
  } else {
    // Five or more bands take bands 3, 2 and 1 as red, green and blue.
    plan.bands = {3, 2, 1};
    plan.color_interps = {"Red", "Green", "Blue"};
    warnings.push_back(fmt::format("{} bands found; using bands 3, 2, 1 as RGB (Sentinel-2 convention).", count));
  }

  const ValueRange range = source_range(inspection, options, warnings);
  // The negated test also rejects NaN limits.
  if (!(range.max - range.min > 0)) return fail("Maximum value must be greater than minimum value");
  // A brightness factor scales the top of the output range. Example: 2 gives 510, and a negative
  // value gives 0.
  const double full = options.brightness ? 255 * std::max(*options.brightness, 0.0) : 255;
  // Example: Int16 with defaults and no brightness gives ratio 255 / 10000 = 0.0255; Byte gives
  // ratio 1 and offset −0, so it stays unscaled.
  plan.scale_ratio = full / (range.max - range.min);
  plan.scale_offset = -range.min * plan.scale_ratio;
  plan.scaled = std::abs(plan.scale_offset) > 0.000001 || std::abs(plan.scale_ratio - 1) > 0.000001;

  // A mask becomes the alpha band only when the plan has no Alpha band yet.
  if (inspection.has_mask && std::find(plan.color_interps.begin(), plan.color_interps.end(), "Alpha") ==
                                 plan.color_interps.end()) {
    plan.bands.push_back(0);
    plan.color_interps.push_back("Alpha");
  }
  return plan;
}

Result<std::string> write_view_vrt(const std::string& source_path, const RasterInspection& inspection,
                                   const ViewPlan& plan) {
  // Six geotransform values are required, and each is written with 12 decimals.
  if (inspection.geo_transform.size() < 6) return fail("The raster has no georeferencing (missing geotransform)");
  std::string transform;
  for (double value : inspection.geo_transform) {
    if (!transform.empty()) transform += ", ";
    transform += fmt::format("{:.12f}", value);
  }
  const std::string source = xml_escape(source_path);
  std::string out = fmt::format("<VRTDataset rasterXSize=\"{}\" rasterYSize=\"{}\">\n", inspection.width,
                                inspection.height);
  out += fmt::format("  <SRS>{}</SRS>\n", xml_escape(inspection.crs_wkt));
  out += fmt::format("  <GeoTransform>{}</GeoTransform>\n", transform);
  const std::size_t n = std::min(plan.bands.size(), plan.color_interps.size());
  for (std::size_t i = 0; i < n; ++i) {
    out += fmt::format("  <VRTRasterBand dataType=\"Byte\" band=\"{}\">\n", i + 1);
    out += fmt::format("    <ColorInterp>{}</ColorInterp>\n", plan.color_interps[i]);
    // Alpha bands, the mask included, are never scaled.
    const bool scale = plan.scaled && plan.color_interps[i] != "Alpha";
    append_source(out, source, plan.bands[i], inspection, scale ? &plan : nullptr);
    out += "\n  </VRTRasterBand>\n";
  }
  out += "</VRTDataset>\n";
  return out;
}

}  // namespace ostramere
