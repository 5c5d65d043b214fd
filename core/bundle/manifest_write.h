// The two written forms of a manifest: manifest.json as the phone reads it
// (two-space indentation, empty lists left out, no final line feed) and the
// compact member "manifest" of a command result (every list written).
#pragma once

#include <string>

#include "core/bundle/manifest.h"
#include "core/json/json_objects.h"

namespace ostramere::bundle {

// The bytes bundle building stores as the entry "manifest.json".
std::string write_manifest_json(const Manifest& manifest);

// The manifest as a command result holds it, under "manifest": compact, with
// every list written; the page reads it as an object of free values.
struct ManifestInReply {
  static json::Json write(const Manifest& manifest);
  static json::Json shape(json::ShapeBook&) { return json::object_of_values_shape(); }
};

// The manifest as a JSON value; `every_list` writes empty lists as [].
json::Json manifest_json(const Manifest& manifest, bool every_list);

// Writes the key "files": entry names in byte order, each {sha256, size}.
void serialize_files_entry(json::Json& object, const std::map<std::string, FileHash>& files);

}  // namespace ostramere::bundle
