// Which layers of a survey archive show when it becomes active, and the keys
// under which the map and the project file know them.

import type { BackupInfo, LayerInfo } from "../backend";

export const surveyKey = (l: Pick<LayerInfo, "source" | "table">) => `gpkg:${l.source}:${l.table}`;
export const tilesetKey = (index: number) => `tileset:${index}`;

const ALWAYS = new Set(["gps_track_line", "feature_points", "feature_lines", "feature_polygons", "photos", "videos"]);
const HIDDEN = new Set(["gps_points", "destinations"]);

/** The visible set after activating an archive: vector-file keys stay. */
export function activationVisible(info: Pick<BackupInfo, "layers" | "tilesets">, current: Iterable<string>): Set<string> {
  const out = new Set([...current].filter((k) => k.startsWith("vec:")));
  for (const l of info.layers) {
    if (l.source !== "survey" || !l.mappable) continue;
    const shown = ALWAYS.has(l.table) || (l.feature_count > 0 && !HIDDEN.has(l.table) && !l.table.startsWith("landmark_"));
    if (shown) out.add(surveyKey(l));
  }
  const firstRaster = info.tilesets.find((t) => !t.is_vector);
  if (firstRaster) out.add(tilesetKey(firstRaster.index));
  for (const t of info.tilesets) if (t.is_vector) out.add(tilesetKey(t.index));
  return out;
}

/** Identify hits in the order the object panel shows them. */
export function sortHits<T extends { geometry_rank: number; distance_m: number; size_m: number }>(hits: T[]): T[] {
  return [...hits].sort((a, b) => a.geometry_rank - b.geometry_rank || a.distance_m - b.distance_m || a.size_m - b.size_m);
}

/**
 * The timeline's one comparison: a stored time shows when its text sorts at
 * or before the cutoff text (both in the stored times' shape).
 */
export function atOrBefore(stored: string, cutoff: string): boolean {
  return stored <= cutoff;
}

/** Side-panel and object-panel widths: a stored value outside the range is ignored. */
export function storedWidth(raw: string | null, min: number, max: number, fallback: number): number {
  const n = raw === null ? Number.NaN : Number(raw);
  return Number.isFinite(n) && n >= min && n <= max ? n : fallback;
}
