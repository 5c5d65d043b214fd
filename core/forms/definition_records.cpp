/*
 * Reads any JSON value into a Json tree, as field defaults need, and reads whole LayerDefinition
 * records through the record tables of the header. built_in_fields parses the two fixed field
 * texts once and hands out the same vector on every call.
 */
#include "core/forms/definition_records.h"

#include "core/json/parsed_value.h"

namespace ostramere::json {

void ValueReader<Json>::read(Reader& r, Json& out) {
  r.skip_ws();
  switch (r.peek()) {
    case '{': {
      // enter and leave bracket each object and array, so nested values count against the reader's
      // nesting limit.
      r.enter();
      r.advance();
      out = Json::object();
      std::string key;
      std::size_t key_offset = 0;
      bool first = true;
      while (r.next_object_key(first, key, key_offset)) {
        first = false;
        Json value;
        read(r, value);
        // Assigning by key means a repeated key keeps the last value read.
        out[key] = std::move(value);
      }
      r.advance();
      r.leave();
      return;
    }
    case '[': {
      r.enter();
      r.advance();
      out = Json::array();
      bool first = true;
      while (r.next_array_element(first)) {
        first = false;
        Json value;
        read(r, value);
        out.push_back(std::move(value));
      }
      r.advance();
      r.leave();
      return;
    }
    case '"':
      out = r.read_string();
      return;
    case 't':
    case 'f':
      out = r.read_bool();
      return;
    case 'n':
      r.read_null();
      out = nullptr;
      return;
    default: {
      // Any other first character is read as a number, and its kind decides whether the Json holds
      // an unsigned, signed or floating value.
      Number n = r.read_number();
      switch (n.kind) {
        case Number::Kind::Unsigned: out = n.u; return;
        case Number::Kind::Signed: out = n.i; return;
        case Number::Kind::Float: out = n.f; return;
      }
    }
  }
}

}  // namespace ostramere::json

namespace ostramere::forms {

std::expected<LayerDefinition, std::string> read_layer_definition_value(std::string_view json_text) {
  return json::from_value_text<LayerDefinition>(json::as_parsed_value(json_text));
}

const std::vector<FieldDefinition>& built_in_fields() {
  // A function-local static is built once, on the first call, and lives for the rest of the
  // program, so the returned reference stays valid.
  static const std::vector<FieldDefinition> pair = [] {
    std::vector<FieldDefinition> out;
    for (std::string_view text : {R"({"id":"name","type":"T","label":"Name","order":0})",
                                  R"({"id":"description","type":"T","label":"Description","order":1})"}) {
      // The two fixed texts go through the same FieldDefinition reader as any other field record.
      out.push_back(*json::from_value_text<FieldDefinition>(text));
    }
    return out;
  }();
  return pair;
}

}  // namespace ostramere::forms
