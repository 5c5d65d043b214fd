// What the map shows of the clip shape, kept free of the DOM: the veil that
// darkens everything outside the shape, the polygon file's polygons as map
// data, and which polygon a click picks.

import polygonClipping from "polygon-clipping";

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

/** The rings of every Polygon and of every part of every MultiPolygon; other geometries give none. */
export function clipPolygons(features: readonly ShapeFeature[]): Ring[][] {
  const out: Ring[][] = [];
  for (const f of features) {
    const g = f.geometry;
    const c = g?.coordinates;
    if (!Array.isArray(c)) continue;
    const parts = g?.type === "Polygon" ? [c] : g?.type === "MultiPolygon" ? c : [];
    for (const part of parts) {
      if (!Array.isArray(part)) continue;
      const outer = ringOf(part[0]);
      if (!outer || signedArea(outer) === 0) continue;
      const holes = part.slice(1).map(ringOf).filter((r): r is Ring => !!r && signedArea(r) !== 0);
      out.push([outer, ...holes]);
    }
  }
  return out;
}

type Box = [number, number, number, number];

function boxOf(ring: Ring): Box {
  const b: Box = [Infinity, Infinity, -Infinity, -Infinity];
  for (const [x, y] of ring) {
    b[0] = Math.min(b[0], x); b[1] = Math.min(b[1], y); b[2] = Math.max(b[2], x); b[3] = Math.max(b[3], y);
  }
  return b;
}

/** Indexes of polygons grouped so that polygons whose boxes meet, directly or through others, share a group. */
function overlapGroups(polygons: Ring[][]): number[][] {
  const boxes = polygons.map((p) => boxOf(p[0]));
  const parent = polygons.map((_, i) => i);
  const root = (i: number): number => (parent[i] === i ? i : (parent[i] = root(parent[i])));
  const order = boxes.map((_, i) => i).sort((a, b) => boxes[a][0] - boxes[b][0]);
  // Swept from west to east: each box meets only boxes still open at its west edge.
  let open: number[] = [];
  for (const i of order) {
    const b = boxes[i];
    open = open.filter((j) => boxes[j][2] >= b[0]);
    for (const j of open) if (boxes[j][1] <= b[3] && b[1] <= boxes[j][3]) parent[root(j)] = root(i);
    open.push(i);
  }
  const groups = new Map<number, number[]>();
  polygons.forEach((_, i) => {
    const r = root(i);
    const group = groups.get(r);
    if (group) group.push(i);
    else groups.set(r, [i]);
  });
  return [...groups.values()];
}

/** Vertices past which shapes that meet stay unmerged: merging more takes the page over half a second. */
const MERGE_LIMIT = 10_000;

/**
 * The clip shape as polygons that do not overlap: shapes whose boxes meet
 * are merged, since the renderer fills overlapping holes with stray triangles.
 */
function disjointPolygons(polygons: Ring[][]): Ring[][] {
  const out: Ring[][] = [];
  let budget = MERGE_LIMIT;
  for (const group of overlapGroups(polygons)) {
    const members = group.map((i) => polygons[i]);
    const size = members.reduce((n, p) => n + p.reduce((m, r) => m + r.length, 0), 0);
    if (members.length < 2 || size > budget) {
      out.push(...members);
      continue;
    }
    budget -= size;
    try {
      const [first, ...rest] = members;
      out.push(...(polygonClipping.union(first, ...rest) as Ring[][]));
    } catch {
      out.push(...members);
    }
  }
  return out;
}

const clockwise = (r: Ring) => (signedArea(r) > 0 ? [...r].reverse() : r);
const counterClockwise = (r: Ring) => (signedArea(r) < 0 ? [...r].reverse() : r);

/**
 * Everything outside the clip shape, darkened on the map; empty without a
 * clip. One polygon over the whole map has a hole for each shape's outer
 * ring; a shape's own holes, which the clip drops too, come back as islands.
 * The renderer tells holes from outer rings by their turn, so every hole
 * runs clockwise and every outer ring counter-clockwise, whatever way the
 * file or the drawing tool wound them.
 */
export function clipVeil(clip: { features: readonly ShapeFeature[] } | null): GeoJSON.FeatureCollection {
  const polygons = disjointPolygons(clipPolygons(clip?.features ?? []));
  if (!polygons.length) return EMPTY;
  const veil: Ring[][] = [[WORLD, ...polygons.map((p) => clockwise(p[0]))]];
  for (const p of polygons) for (const inner of p.slice(1)) veil.push([counterClockwise(inner)]);
  return {
    type: "FeatureCollection",
    features: [{ type: "Feature", properties: {}, geometry: { type: "MultiPolygon", coordinates: veil } }],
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
