// Add from the internet: the kind an address suggests, the progress line,
// No DOM.

import { formatSize } from "../../lib/format";

export type DatasetKind = "vector" | "raster";

const RASTER = /\.(tif|tiff|gtiff|mbtiles|jp2|j2k|png|jpg|jpeg|webp|vrt)$/i;
const VECTOR = /\.(shp|zip|geojson|json|kml|kmz|gpx|csv|gpkg|sqlite)$/i;

/** The kind an address's path suggests, or null when it says nothing. */
export function guessKind(address: string): DatasetKind | null {
  const path = address.trim().split(/[?#]/)[0];
  return RASTER.test(path) ? "raster" : VECTOR.test(path) ? "vector" : null;
}

export function progressPercent(bytes: number, total: number | null): number {
  return total && total > 0 ? Math.min(100, Math.round((bytes / total) * 100)) : 0;
}

export function progressLine(bytes: number, total: number | null): string {
  if (!total || total <= 0) return formatSize(bytes);
  const done = bytes >= total ? " · adding to the map…" : "";
  return `${progressPercent(bytes, total)}% · ${formatSize(bytes)} of ${formatSize(total)}${done}`;
}
