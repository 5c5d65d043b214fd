// Measuring on the map: an immutable measurement with its undo history,
// lengths on the sphere, areas in a local plane, and where the area label
// goes so that it lies inside the shape.

export type LonLat = [number, number];
export type MeasureMode = "distance" | "area";

export interface Measurement {
  readonly mode: MeasureMode;
  readonly points: readonly LonLat[];
  readonly history: readonly (readonly LonLat[])[];
}

export const EARTH_RADIUS = 6371008.8;
const HISTORY = 50;
const RAD = Math.PI / 180;

export const newMeasurement = (mode: MeasureMode): Measurement => ({ mode, points: [], history: [] });

const remember = (m: Measurement) => [...m.history, m.points].slice(-HISTORY);

export function withPoint(m: Measurement, p: LonLat): Measurement {
  return { mode: m.mode, points: [...m.points, p], history: remember(m) };
}

export function undo(m: Measurement): Measurement {
  if (!m.history.length) return m;
  return { mode: m.mode, points: m.history[m.history.length - 1], history: m.history.slice(0, -1) };
}

export function cleared(m: Measurement): Measurement {
  return { mode: m.mode, points: [], history: remember(m) };
}

export const isClosed = (m: Measurement) => m.mode === "area" && m.points.length >= 3;
export const canUndo = (m: Measurement) => m.history.length > 0;

export function haversine(a: LonLat, b: LonLat): number {
  const dLat = (b[1] - a[1]) * RAD;
  const dLon = (b[0] - a[0]) * RAD;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a[1] * RAD) * Math.cos(b[1] * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** Each pair of consecutive points, and the closing one when closed. */
export function segments(m: Measurement): [LonLat, LonLat][] {
  const out: [LonLat, LonLat][] = [];
  for (let i = 1; i < m.points.length; i++) out.push([m.points[i - 1], m.points[i]]);
  if (isClosed(m)) out.push([m.points[m.points.length - 1], m.points[0]]);
  return out;
}

export function totalLength(m: Measurement): number {
  let sum = 0;
  for (let i = 1; i < m.points.length; i++) sum += haversine(m.points[i - 1], m.points[i]);
  return sum;
}

export const perimeter = (m: Measurement) => segments(m).reduce((s, [a, b]) => s + haversine(a, b), 0);

interface Plane {
  xy: [number, number][];
  back(p: [number, number]): LonLat;
}

function toPlane(points: readonly LonLat[]): Plane {
  const lon0 = points.reduce((s, p) => s + p[0], 0) / points.length;
  const lat0 = points.reduce((s, p) => s + p[1], 0) / points.length;
  const kx = RAD * EARTH_RADIUS * Math.cos(lat0 * RAD);
  const ky = RAD * EARTH_RADIUS;
  return {
    xy: points.map((p) => [(p[0] - lon0) * kx, (p[1] - lat0) * ky]),
    back: ([x, y]) => [x / kx + lon0, y / ky + lat0],
  };
}

function doubledSignedArea(xy: [number, number][]): number {
  let s = 0;
  for (let i = 0; i < xy.length; i++) {
    const [x1, y1] = xy[i];
    const [x2, y2] = xy[(i + 1) % xy.length];
    s += x1 * y2 - x2 * y1;
  }
  return s;
}

export function area(m: Measurement): number {
  if (!isClosed(m)) return 0;
  return Math.abs(doubledSignedArea(toPlane(m.points).xy) / 2);
}

function inside([x, y]: [number, number], ring: [number, number][]): boolean {
  let hit = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i];
    const [xj, yj] = ring[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

function edgeDistance([x, y]: [number, number], ring: [number, number][]): number {
  let best = Infinity;
  for (let i = 0; i < ring.length; i++) {
    const [ax, ay] = ring[i];
    const [bx, by] = ring[(i + 1) % ring.length];
    const dx = bx - ax;
    const dy = by - ay;
    const len = dx * dx + dy * dy;
    const t = len === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len));
    best = Math.min(best, Math.hypot(x - (ax + t * dx), y - (ay + t * dy)));
  }
  return best;
}

/** Where the area label goes: the centroid, or the inside point farthest from the edges. */
export function labelPoint(m: Measurement): LonLat | null {
  const pts = m.points;
  if (!pts.length) return null;
  const mean: LonLat = [pts.reduce((s, p) => s + p[0], 0) / pts.length, pts.reduce((s, p) => s + p[1], 0) / pts.length];
  if (pts.length < 3) return mean;
  const plane = toPlane(pts);
  const ring = plane.xy;
  const a2 = doubledSignedArea(ring);
  if (Math.abs(a2) < 1e-9) return mean;
  let cx = 0;
  let cy = 0;
  for (let i = 0; i < ring.length; i++) {
    const [x1, y1] = ring[i];
    const [x2, y2] = ring[(i + 1) % ring.length];
    const f = x1 * y2 - x2 * y1;
    cx += (x1 + x2) * f;
    cy += (y1 + y2) * f;
  }
  const centroid: [number, number] = [cx / (3 * a2), cy / (3 * a2)];
  if (inside(centroid, ring)) return plane.back(centroid);
  let box = [
    Math.min(...ring.map((p) => p[0])), Math.min(...ring.map((p) => p[1])),
    Math.max(...ring.map((p) => p[0])), Math.max(...ring.map((p) => p[1])),
  ];
  let best: [number, number] | null = null;
  let bestScore = -Infinity;
  for (let round = 0; round < 3; round++) {
    const [x0, y0, x1, y1] = box;
    for (let i = 0; i <= 24; i++) {
      for (let j = 0; j <= 24; j++) {
        const p: [number, number] = [x0 + ((x1 - x0) * i) / 24, y0 + ((y1 - y0) * j) / 24];
        if (!inside(p, ring)) continue;
        const score = edgeDistance(p, ring);
        if (score > bestScore) {
          bestScore = score;
          best = p;
        }
      }
    }
    if (!best) break;
    const w = (x1 - x0) / 24;
    const h = (y1 - y0) / 24;
    box = [best[0] - w, best[1] - h, best[0] + w, best[1] + h];
  }
  return plane.back(best ?? [(box[0] + box[2]) / 2, (box[1] + box[3]) / 2]);
}

const en = (digits: number) => new Intl.NumberFormat("en", { minimumFractionDigits: digits, maximumFractionDigits: digits });

export function lengthText(metres: number): string {
  if (!Number.isFinite(metres)) return "—";
  if (metres < 1000) return `${en(metres < 100 ? 1 : 0).format(metres)} m`;
  const km = metres / 1000;
  return `${en(km < 10 ? 2 : 1).format(km)} km`;
}

export function areaText(m2: number): string {
  if (!Number.isFinite(m2)) return "—";
  if (m2 < 10000) return `${en(m2 < 100 ? 1 : 0).format(m2)} m²`;
  if (m2 < 1000000) {
    const ha = m2 / 10000;
    return `${en(ha < 10 ? 2 : 1).format(ha)} ha`;
  }
  const km2 = m2 / 1000000;
  return `${en(km2 < 10 ? 2 : 1).format(km2)} km²`;
}
