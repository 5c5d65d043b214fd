/*
 * Gives each tile format its request name and its GDAL name, reads a build request from JSON, and
 * scales one basemap's progress into its share of a bundle build. The format reader and the
 * array-length check each scan ahead on a copy of the reader, so the real reader reads the value
 * only once its shape has been checked. The format reader accepts a string or a single-key map and
 * looks the name up in the same table that gives the names.
 */
#include "core/tiling/convert_options.h"

namespace ostramere {

namespace {

// This one table backs both tile_format_name and the JSON reader, so an entry added here is
// accepted as input at once. The unknown-variant message lists its names separately.
constexpr std::array<std::pair<std::string_view, TileFormat>, 4> kFormats{{
    {"png", TileFormat::Png},
    {"png8", TileFormat::Png8},
    {"webp", TileFormat::Webp},
    {"jpeg", TileFormat::Jpeg},
}};

}  // namespace

std::string_view tile_format_name(TileFormat format) {
  for (const auto& [name, value] : kFormats) {
    if (value == format) return name;
  }
  // Reached only for a value outside the table, which then reads as png.
  return "png";
}

std::string_view tile_format_gdal_name(TileFormat format) {
  switch (format) {
    case TileFormat::Png: return "PNG";
    case TileFormat::Png8: return "PNG8";
    case TileFormat::Webp: return "WEBP";
    case TileFormat::Jpeg: return "JPEG";
  }
  return "PNG";
}

std::expected<ConvertOptions, std::string> read_convert_options(std::string_view text) {
  return json::from_value_text<ConvertOptions>(text);
}

void report_basemap_progress(const BasemapProgress& progress, std::uint8_t percent) {
  // This is the integer share of the span. A span of 30 at 50 percent gives 30 × 50 / 100 = 15, so
  // an offset of 40 reports 55.
  const auto share = static_cast<std::uint8_t>(static_cast<unsigned>(progress.span) * percent / 100);
  if (progress.callback) progress.callback("basemap " + progress.name, static_cast<std::uint8_t>(progress.offset + share));
}

PhaseSink basemap_sink(BasemapProgress progress) {
  return [progress = std::move(progress)](const std::string&, std::uint8_t percent) {
    report_basemap_progress(progress, percent);
  };
}

}  // namespace ostramere

namespace ostramere::json {

void ValueReader<TileFormat>::read(Reader& r, TileFormat& out) {
  r.skip_ws();
  const char c = r.peek();
  std::size_t at = r.offset();
  std::string name;
  if (c == '"') {
    name = r.read_string();
  } else if (c == '{') {
    // A unit variant written as a map: exactly one key naming it, null as its value.
    Reader probe = r;
    // The copy walks the whole map to count its members and leaves r at the brace for the real
    // read below.
    probe.enter();
    probe.advance();
    std::string key;
    std::size_t key_offset = 0;
    std::size_t members = 0;
    bool first = true;
    while (probe.next_object_key(first, key, key_offset)) {
      first = false;
      probe.skip_value();
      ++members;
    }
    if (members != 1) r.fail_at(at, "invalid value: map, expected map with a single key");
    r.enter();
    r.advance();
    // Reads the one key. Its offset becomes the error position, so an unknown name points at the
    // key, not the brace.
    r.next_object_key(true, name, key_offset);
    at = key_offset;
    r.skip_ws();
    // A unit variant takes only null as its value.
    if (r.peek() != 'n') r.invalid_type("unit");
    r.read_null();
    // Looks for a next key to close the object. Exactly one member was counted above, so none
    // follows.
    r.next_object_key(false, key, key_offset);
    r.advance();
    r.leave();
  } else {
    r.invalid_type("string or map");
  }
  for (const auto& [text, value] : kFormats) {
    if (text == name) {
      out = value;
      return;
    }
  }
  r.fail_at(at, unknown_variant(name, {"png", "png8", "webp", "jpeg"}));
}

void ValueReader<ConvertOptions>::read(Reader& r, ConvertOptions& out) {
  using Spec = RecordSpec<ConvertOptions>;
  r.skip_ws();
  if (r.peek() == '[') {
    // The probe counts at most array_required elements on a copy, so a short array fails with the
    // struct's length before the record reader sees it. Longer arrays are left to read_record.
    Reader probe = r;
    probe.enter();
    probe.advance();
    std::size_t count = 0;
    while (count < Spec::array_required && probe.next_array_element(count == 0)) {
      probe.skip_value();
      ++count;
    }
    if (count < Spec::array_required) {
      probe.fail(fmt_invalid_length(count, "struct ConvertOptions with " + std::to_string(Spec::fields.size()) +
                                               " elements"));
    }
  }
  read_record(r, out);
}

}  // namespace ostramere::json
