/*
 * Writes the text of a VRT that shows a raster as 8-bit bands read from the source file at its
 * full size. A one-band Byte raster with a palette becomes four bands, each taking one component
 * of the colour table. Otherwise a band plan picks the source bands for Gray, or for Red, Green
 * and Blue, plus an optional Alpha. Integer or float bands are multiplied into bytes by a fixed
 * ratio in a ComplexSource.
 */
#include "core/raster/view_vrt.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace ostramere {

namespace {

// One output band: the source band it reads (0 is the dataset mask) and the
// colour interpretation it gets.
struct PlanEntry {
  std::uint64_t source_band;
  std::string color;
};

enum class Scaling { None, Integer, Float, Unusual };

Scaling scaling_of(std::string_view type) {
  if (type == "Byte") return Scaling::None;
  // Integer data is scaled by 0.0255 (10000 becomes 255) and float data by 850 (0.3 becomes 255);
  // other non-Byte types keep their values unscaled.
  if (type == "Int16" || type == "Int32" || type == "UInt16" || type == "UInt32") return Scaling::Integer;
  if (type == "Float32" || type == "Float64") return Scaling::Float;
  return Scaling::Unusual;
}

// Shortest text that reads back as the same double, never with an exponent
// and without a trailing ".0".
std::string shortest_fixed(double v) {
  char buffer[400];
  // Without a precision, to_chars gives the shortest round-trip form; 400 characters hold even the
  // smallest subnormal written out in fixed form.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buffer, end);
}

std::vector<PlanEntry> band_plan(const RasterInspection& r, std::vector<std::string>& warnings) {
  std::vector<PlanEntry> plan;
  switch (r.band_count) {
    case 1: plan = {{1, "Gray"}}; break;
    case 2: plan = {{1, "Gray"}, {2, "Alpha"}}; break;
    case 3: plan = {{1, "Red"}, {2, "Green"}, {3, "Blue"}}; break;
    case 4: plan = {{1, "Red"}, {2, "Green"}, {3, "Blue"}, {4, "Alpha"}}; break;
    default:
      // Five or more bands: bands 3, 2 and 1 are shown as red, green and blue, with no alpha.
      plan = {{3, "Red"}, {2, "Green"}, {1, "Blue"}};
      warnings.push_back(fmt::format("{} bands; showing bands 3, 2, 1 as RGB.", r.band_count));
  }
  if (r.data_type != "Byte") {
    // A two-band Int16 raster keeps only its Gray band.
    std::erase_if(plan, [](const PlanEntry& e) { return e.color == "Alpha"; });
  } else if (r.band_count == 4) {
    const bool band4_alpha = r.bands.size() >= 4 && r.bands[3].color_interpretation == "Alpha";
    // A fourth Byte band counts as alpha only when GDAL calls it Alpha; otherwise it is left out.
    if (!band4_alpha) plan.resize(3);
  }
  const bool has_alpha = std::ranges::any_of(plan, [](const PlanEntry& e) { return e.color == "Alpha"; });
  // The dataset mask supplies alpha only when no band already does; source band 0 marks it.
  if (r.has_mask && !has_alpha) plan.push_back({0, "Alpha"});
  return plan;
}

std::optional<double> no_data_of(const RasterInspection& r, std::uint64_t source_band) {
  // The mask (0) and bands past the inspected list have no no-data value.
  if (source_band == 0 || source_band > r.bands.size()) return std::nullopt;
  return r.bands[source_band - 1].no_data;
}

class VrtText {
 public:
  // One rectangle, the whole raster, serves as both source and destination, so the VRT never
  // resamples.
  VrtText(std::string path, std::uint64_t width, std::uint64_t height)
      : path_(std::move(path)),
        rect_(fmt::format("xOff=\"0\" yOff=\"0\" xSize=\"{}\" ySize=\"{}\"", width, height)) {}

  void line(int indent, std::string_view content) {
    out_.append(static_cast<std::size_t>(indent), ' ');
    out_ += content;
    out_ += '\n';
  }
  void leaf(int indent, std::string_view tag, std::string_view content) {
    line(indent, fmt::format("<{0}>{1}</{0}>", tag, content));
  }
  // SourceFilename, SourceBand, SrcRect and DstRect of every source.
  void source_head(std::string_view band) {
    line(6, fmt::format("<SourceFilename relativeToVRT=\"0\">{}</SourceFilename>", path_));
    leaf(6, "SourceBand", band);
    line(6, fmt::format("<SrcRect {} />", rect_));
    line(6, fmt::format("<DstRect {} />", rect_));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string path_;
  std::string rect_;
  std::string out_;
};

}  // namespace

// Only &, <, > and double quotes are replaced.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

Result<std::string> write_raster_view_vrt(const std::string& source_path, const RasterInspection& r,
                                          std::vector<std::string>& warnings) {
  if (r.band_count == 0) return fail("The raster has no bands");
  VrtText vrt(xml_escape(source_path), r.width, r.height);
  vrt.line(0, fmt::format("<VRTDataset rasterXSize=\"{}\" rasterYSize=\"{}\">", r.width, r.height));
  vrt.leaf(2, "SRS", xml_escape(r.crs_wkt));
  std::vector<std::string> gt;
  for (double v : r.geo_transform) gt.push_back(fmt::format("{:.12f}", v));
  vrt.leaf(2, "GeoTransform", fmt::format("{}", fmt::join(gt, ", ")));

  const bool palette = r.data_type == "Byte" && r.band_count == 1 && !r.bands.empty() && r.bands[0].palette;
  if (palette) {
    static constexpr const char* kColors[] = {"Red", "Green", "Blue", "Alpha"};
    for (int k = 1; k <= 4; ++k) {
      vrt.line(2, fmt::format("<VRTRasterBand dataType=\"Byte\" band=\"{}\">", k));
      vrt.leaf(4, "ColorInterp", kColors[k - 1]);
      vrt.line(4, "<ComplexSource>");
      vrt.source_head("1");
      // Band k takes the k-th component (red, green, blue, alpha) of each palette entry.
      vrt.leaf(6, "ColorTableComponent", std::to_string(k));
      vrt.line(4, "</ComplexSource>");
      vrt.line(2, "</VRTRasterBand>");
    }
    vrt.line(0, "</VRTDataset>");
    return vrt.take();
  }

  const Scaling scaling = scaling_of(r.data_type);
  if (scaling == Scaling::Unusual) {
    warnings.push_back(fmt::format("Unusual data type {}; shown as 0-255.", r.data_type));
  }
  const bool scaled = scaling == Scaling::Integer || scaling == Scaling::Float;
  // Read only for Integer and Float scaling; the Float value is also what stands when nothing is
  // scaled.
  const char* ratio = scaling == Scaling::Integer ? "0.0255" : "850";

  const auto plan = band_plan(r, warnings);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& entry = plan[i];
    const auto no_data = no_data_of(r, entry.source_band);
    // "mask,1" reads the mask band of source band 1, GDAL's VRT form for a mask source.
    const std::string band = entry.source_band == 0 ? "mask,1" : std::to_string(entry.source_band);
    vrt.line(2, fmt::format("<VRTRasterBand dataType=\"Byte\" band=\"{}\">", i + 1));
    vrt.leaf(4, "ColorInterp", entry.color);
    // Scaled bands mark 0 as no-data in the output, while their source NODATA keeps the original
    // value; unscaled bands pass the source value on.
    if (no_data) vrt.leaf(4, "NoDataValue", scaled ? std::string("0") : shortest_fixed(*no_data));
    // Alpha and unscaled bands copy source values through a SimpleSource.
    if (entry.color == "Alpha" || !scaled) {
      vrt.line(4, "<SimpleSource>");
      vrt.source_head(band);
      vrt.line(4, "</SimpleSource>");
    } else {
      vrt.line(4, "<ComplexSource>");
      vrt.source_head(band);
      if (no_data) vrt.leaf(6, "NODATA", shortest_fixed(*no_data));
      vrt.leaf(6, "ScaleOffset", "0");
      vrt.leaf(6, "ScaleRatio", ratio);
      vrt.line(4, "</ComplexSource>");
    }
    vrt.line(2, "</VRTRasterBand>");
  }
  vrt.line(0, "</VRTDataset>");
  return vrt.take();
}

}  // namespace ostramere
