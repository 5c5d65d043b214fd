#include "app/backup_routes.h"

namespace ostramere {

// The archive record lands with the survey-archive work; until then no
// archive can be open, so every request answers as for an unknown id.
ProtocolResponse serve_tileset_tile(AppState&, const TileRequest&) { return text_response(404, "backup not open"); }
ProtocolResponse serve_survey_vector_tile(AppState&, const VtileRequest&) {
  return text_response(404, "backup not open");
}
ProtocolResponse serve_archive_file(AppState&, const MediaRequest&, const std::optional<std::string>&) {
  return text_response(404, "backup not open");
}

}  // namespace ostramere
