/*
 * Reads a vector tile's protobuf bytes into Layer, Feature and Value records, with one nested
 * reader per message: the tile loop hands each layers field to read_layer, which hands each
 * feature and value message to read_feature and read_value. Each known field has its wire type
 * checked before it is read. A mismatch or bad UTF-8 throws DecodeFault, and protozero throws on
 * truncated or malformed bytes; both are caught only in decode_mvt_tile, so a fault anywhere drops
 * every layer read so far. Unknown tags are skipped.
 */
#include "core/mvt/mvt_decode.h"

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>

#include "core/base/text.h"

namespace ostramere::mvt {

namespace {

using protozero::pbf_reader;
using protozero::pbf_wire_type;

// Thrown inside the reader for faults protozero does not see itself; turned
// into the error value at the top, like protozero's own exceptions.
struct DecodeFault {
  // The complaint without the common prefix, which decode_mvt_tile adds.
  std::string what;
};

// Guards every typed read, so a known field number sent with another encoding becomes an error
// instead of being read as the expected type.
void expect_wire(const pbf_reader& r, pbf_wire_type type) {
  if (r.wire_type() != type) throw DecodeFault{"field " + std::to_string(r.tag()) + " has the wrong wire type"};
}

std::string read_utf8(pbf_reader& r) {
  expect_wire(r, pbf_wire_type::length_delimited);
  auto view = r.get_view();
  std::string_view text(view.data(), view.size());
  // Text counts as valid only when utf8_lossy leaves it unchanged.
  if (utf8_lossy(text) != text) throw DecodeFault{"a string is not valid UTF-8"};
  return std::string(text);
}

// A packed run or a single varint; both forms may be mixed in one message.
void read_uint32s(pbf_reader& r, std::vector<std::uint32_t>& out) {
  // Values append in arrival order, so a packed run of 1, 2 followed by a lone varint 3 gives 1,
  // 2, 3.
  if (r.wire_type() == pbf_wire_type::length_delimited) {
    for (auto v : r.get_packed_uint32()) out.push_back(v);
  } else {
    expect_wire(r, pbf_wire_type::varint);
    out.push_back(r.get_uint32());
  }
}

// A repeated scalar field overwrites the earlier one, and different fields can all be set on the
// same Value.
Value read_value(pbf_reader msg) {
  Value v;
  while (msg.next()) {
    switch (msg.tag()) {
      case field::value_string: v.string_value = read_utf8(msg); break;
      case field::value_float:
        expect_wire(msg, pbf_wire_type::fixed32);
        v.float_value = msg.get_float();
        break;
      case field::value_double:
        expect_wire(msg, pbf_wire_type::fixed64);
        v.double_value = msg.get_double();
        break;
      case field::value_int:
        expect_wire(msg, pbf_wire_type::varint);
        v.int_value = msg.get_int64();
        break;
      case field::value_uint:
        expect_wire(msg, pbf_wire_type::varint);
        v.uint_value = msg.get_uint64();
        break;
      case field::value_sint:
        expect_wire(msg, pbf_wire_type::varint);
        v.sint_value = msg.get_sint64();
        break;
      case field::value_bool:
        expect_wire(msg, pbf_wire_type::varint);
        v.bool_value = msg.get_bool();
        break;
      default: msg.skip();
    }
  }
  return v;
}

Feature read_feature(pbf_reader msg) {
  Feature f;
  while (msg.next()) {
    switch (msg.tag()) {
      case field::feature_id:
        expect_wire(msg, pbf_wire_type::varint);
        f.id = msg.get_uint64();
        break;
      // Tags and geometry accumulate over repeated fields, while id and type keep the last one
      // seen.
      case field::feature_tags: read_uint32s(msg, f.tags); break;
      case field::feature_type:
        expect_wire(msg, pbf_wire_type::varint);
        f.type = msg.get_int32();
        break;
      case field::feature_geometry: read_uint32s(msg, f.geometry); break;
      default: msg.skip();
    }
  }
  return f;
}

Layer read_layer(pbf_reader msg) {
  Layer layer;
  while (msg.next()) {
    switch (msg.tag()) {
      case field::layer_name: layer.name = read_utf8(msg); break;
      case field::layer_features:
        expect_wire(msg, pbf_wire_type::length_delimited);
        layer.features.push_back(read_feature(msg.get_message()));
        break;
      // Keys and values are appended in tile order, because feature tags index into these lists by
      // position.
      case field::layer_keys: layer.keys.push_back(read_utf8(msg)); break;
      case field::layer_values:
        expect_wire(msg, pbf_wire_type::length_delimited);
        layer.values.push_back(read_value(msg.get_message()));
        break;
      case field::layer_extent:
        expect_wire(msg, pbf_wire_type::varint);
        layer.extent = msg.get_uint32();
        break;
      case field::layer_version:
        expect_wire(msg, pbf_wire_type::varint);
        layer.version = msg.get_uint32();
        break;
      default: msg.skip();
    }
  }
  return layer;
}

}  // namespace

Result<std::vector<Layer>> decode_mvt_tile(std::string_view bytes) {
  try {
    std::vector<Layer> layers;
    pbf_reader tile(bytes.data(), bytes.size());
    // Empty input ends this loop at once and yields an empty list.
    while (tile.next()) {
      if (tile.tag() == field::tile_layers) {
        expect_wire(tile, pbf_wire_type::length_delimited);
        layers.push_back(read_layer(tile.get_message()));
      } else {
        tile.skip();
      }
    }
    return layers;
  } catch (const protozero::exception& e) {
    return fail(std::string("vector tile is malformed: ") + e.what());
  } catch (const DecodeFault& e) {
    return fail("vector tile is malformed: " + e.what);
  }
}

}  // namespace ostramere::mvt
