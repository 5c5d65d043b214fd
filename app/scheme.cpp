#include "app/scheme.h"

namespace ostramere {

// The routes (tiles, media, files) come with the tile-serving work; until
// then every path is unknown.
SchemeResponse run_protocol_request(AppHandle&, const SchemeRequest&) {
  return SchemeResponse{404, {{"Content-Type", "text/plain"}}, "unknown resource"};
}

}  // namespace ostramere
