// Addresses on the custom scheme "ostramere". `{z}`, `{x}` and `{y}` stay
// literal: the map renderer fills them in per tile.

export const SCHEME = "ostramere";

const enc = encodeURIComponent;

function trimTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, "");
}

/**
 * The custom scheme's base address. A Windows web view reaches custom schemes
 * over HTTP at "<scheme>.localhost"; every other web view uses the scheme
 * itself with the host localhost. The test host overrides it with the address
 * it serves the scheme under.
 */
export function schemeBase(userAgent: string, override?: string | null): string {
  if (override) return trimTrailingSlashes(override);
  if (userAgent.toLowerCase().includes("windows")) return `http://${SCHEME}.localhost`;
  return `${SCHEME}://localhost`;
}

export interface UrlBuilders {
  base: string;
  tilesetTileUrl(id: string, index: number | string): string;
  rasterTileUrl(id: string, version?: number): string;
  vectorLayerTileUrl(id: string, table: string, fields?: readonly string[] | null): string;
  surveyLayerTileUrl(id: string, table: string, source?: string): string;
  mediaUrl(id: string, path: string): string;
  webLayerTileUrl(id: string): string;
}

const TILE = "/{z}/{x}/{y}";

export function makeUrls(base: string): UrlBuilders {
  return {
    base,
    tilesetTileUrl: (id, index) => `${base}/tile/${id}/${index}${TILE}`,
    // The version only makes the renderer forget tiles fetched before a
    // pyramid was built; the back end ignores it.
    rasterTileUrl: (id, version = 0) => `${base}/rtile/${id}${TILE}?v=${version}`,
    // No list asks for every attribute; an empty list asks for none ("?f=").
    vectorLayerTileUrl: (id, table, fields) =>
      `${base}/vlayer/${id}/${enc(table)}${TILE}` +
      (fields == null ? "" : "?f=" + fields.map(enc).join(",")),
    surveyLayerTileUrl: (id, table, source = "survey") =>
      `${base}/vtile/${id}/${enc(source)}/${enc(table)}${TILE}`,
    mediaUrl: (id, path) => `${base}/photo/${id}/${path.split("/").map(enc).join("/")}`,
    webLayerTileUrl: (id) => `${base}/web/${id}${TILE}`,
  };
}
