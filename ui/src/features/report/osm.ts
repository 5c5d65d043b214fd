// The public OpenStreetMap raster tile service: the one place its address and
// credit live. Report maps send the survey's area to it (tile requests name
// the place), so every page feature that reaches it reads the address here.

export const OSM_TILE_TEMPLATE = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
export const OSM_CREDIT = "© OpenStreetMap contributors";

export function osmTileUrl(z: number, x: number, y: number): string {
  const n = 2 ** z;
  const wrapped = ((x % n) + n) % n;
  return OSM_TILE_TEMPLATE.replace("{z}", String(z)).replace("{x}", String(wrapped)).replace("{y}", String(y));
}
