// Bounding boxes of GeoJSON geometries as the map fits them.

type Box = [number, number, number, number];

function walk(coords: unknown, box: Box): void {
  if (!Array.isArray(coords)) return;
  if (coords.length >= 2 && typeof coords[0] === "number" && typeof coords[1] === "number") {
    const [x, y] = coords as number[];
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    box[0] = Math.min(box[0], x);
    box[1] = Math.min(box[1], y);
    box[2] = Math.max(box[2], x);
    box[3] = Math.max(box[3], y);
    return;
  }
  for (const c of coords) walk(c, box);
}

/** [west, south, east, north] over every coordinate of every part (collections too), or null. */
export function geometryBounds(geometry: unknown): Box | null {
  const box: Box = [Infinity, Infinity, -Infinity, -Infinity];
  const visit = (g: unknown) => {
    if (!g || typeof g !== "object") return;
    const o = g as { type?: unknown; coordinates?: unknown; geometries?: unknown; geometry?: unknown; features?: unknown };
    if (Array.isArray(o.geometries)) o.geometries.forEach(visit);
    else if (Array.isArray(o.features)) o.features.forEach(visit);
    else if (o.geometry) visit(o.geometry);
    else walk(o.coordinates, box);
  };
  visit(geometry);
  return Number.isFinite(box[0]) ? box : null;
}
