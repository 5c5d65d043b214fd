/*
 * Serves one proxied web map tile. It looks up the registered source and answers an address
 * outside the tile grid with an empty 204. It then builds the service's tile address and fetches
 * it, refusing bodies past kWebTileBound. The body is passed on only when its content type starts
 * with "image/"; a failed address, a failed fetch or a non-image body each become a 502 with the
 * error text.
 */
#include "app/routes/web_routes.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/geom/tile_math.h"
#include "core/web/web_source.h"
#include "core/web/web_tile.h"

namespace ostramere {

ProtocolResponse serve_web_tile(AppState& state, const WebRequest& request, const HttpClientConfig& config) {
  auto source = get_web_layer(state, request.id);
  if (!source) return text_response(404, "web layer not registered");
  if (!tile::tile_address_in_grid(request.z, request.x, request.y)) return text_response(204, "");
  auto address = web_tile_address(*source, request.z, request.x, request.y);
  if (!address) return text_response(502, address.error().text());
  auto fetched = http_get(*address, kWebTileBound, config);
  if (!fetched) return text_response(502, fetched.error().text());
  if (fetched->content_type.size() >= 6 && fetched->content_type.starts_with("image/")) {
    return tile_response(std::move(fetched->body), fetched->content_type);
  }
  const std::string_view body = fetched->body;
  // A non-image body is quoted by its first 300 bytes at most, made valid UTF-8 and trimmed, so
  // the 502 text shows what the service answered.
  const std::string preview = utf8_lossy(body.substr(0, std::min<std::size_t>(body.size(), 300)));
  return text_response(502, "not an image (" + fetched->content_type + "): " + std::string(trim_white(preview)));
}

}  // namespace ostramere
