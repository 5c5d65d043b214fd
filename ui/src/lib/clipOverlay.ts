// What the map shows of the clip shape, kept free of the DOM: the veil that
// darkens everything outside the shape, the polygon file's polygons as map
// data, and which polygon a click picks.

type Position = [number, number];
type Ring = Position[];

interface ShapeFeature {
  id?: string | number;
  geometry?: { type?: string; coordinates?: unknown } | null;
}

/** The veil's outer edge: as far as the map's projection reaches. */
const WORLD: Ring = [[-180, -85], [180, -85], [180, 85], [-180, 85], [-180, -85]];

const EMPTY: GeoJSON.FeatureCollection = { type: "FeatureCollection", features: [] };

function ringOf(value: unknown): Ring | null {
  if (!Array.isArray(value)) return null;
  const ring: Ring = [];
  for (const p of value) {
    if (!Array.isArray(p) || !Number.isFinite(p[0]) || !Number.isFinite(p[1])) return null;
    ring.push([p[0] as number, p[1] as number]);
  }
  return ring.length >= 4 ? ring : null;
}

/** Twice the ring's signed area; positive when it runs counter-clockwise (y up). */
function signedArea(ring: Ring): number {
  let sum = 0;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    sum += (ring[j][0] - ring[i][0]) * (ring[j][1] + ring[i][1]);
  }
  return sum;
}

/** The outer ring of every Polygon and of every part of every MultiPolygon; other geometries give none. */
export function outerRings(features: readonly ShapeFeature[]): Ring[] {
  const out: Ring[] = [];
  for (const f of features) {
    const g = f.geometry;
    const c = g?.coordinates;
    if (!Array.isArray(c)) continue;
    const parts = g?.type === "Polygon" ? [c] : g?.type === "MultiPolygon" ? c : [];
    for (const part of parts) {
      const ring = Array.isArray(part) ? ringOf(part[0]) : null;
      if (ring && signedArea(ring) !== 0) out.push(ring);
    }
  }
  return out;
}

/**
 * One polygon over the whole map with a hole for every outer ring of the
 * clip shape; empty without a clip. The renderer tells holes from outer
 * rings by their turn, so every hole is made to run clockwise against the
 * counter-clockwise edge whatever way the file or the drawing tool wound it.
 */
export function clipVeil(clip: { features: readonly ShapeFeature[] } | null): GeoJSON.FeatureCollection {
  const holes = outerRings(clip?.features ?? []).map((r) => (signedArea(r) > 0 ? [...r].reverse() : r));
  if (!holes.length) return EMPTY;
  return {
    type: "FeatureCollection",
    features: [{ type: "Feature", properties: {}, geometry: { type: "Polygon", coordinates: [WORLD, ...holes] } }],
  };
}

/**
 * The polygon file as map data: each feature keeps its geometry and carries
 * only its id, as the property "id" the map keys its marking on (a column of
 * the file that happens to be called "id" must not stand in for it).
 */
export function clipPolygonData(features: readonly ShapeFeature[] | null): GeoJSON.FeatureCollection {
  if (!features) return EMPTY;
  return {
    type: "FeatureCollection",
    features: features
      .filter((f) => f.id !== undefined && (f.geometry?.type === "Polygon" || f.geometry?.type === "MultiPolygon"))
      .map((f) => ({ type: "Feature", properties: { id: f.id }, geometry: f.geometry as GeoJSON.Geometry })),
  };
}

/**
 * The polygon a click on the polygon fill picks or drops: the topmost one
 * under the pointer (its id first in `ids`), only while no tool is active
 * and only when its id is a number.
 */
export function polygonToToggle(tool: string, ids: readonly unknown[]): number | null {
  if (tool !== "none" || !ids.length) return null;
  const id = ids[0];
  return typeof id === "number" && Number.isFinite(id) ? id : null;
}

/** The file's polygons are drawn while the clip or bundle panel is shown, or while a clip shape exists. */
export const clipPolygonsShown = (panel: string | null, clip: unknown): boolean =>
  panel === "clip" || panel === "bundle" || clip !== null;

/** The picks with one polygon added, or removed when it was picked. */
export function withToggled<T>(picked: ReadonlySet<T>, id: T): Set<T> {
  const next = new Set(picked);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}
