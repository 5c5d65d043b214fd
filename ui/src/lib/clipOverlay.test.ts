import { describe, expect, it } from "vitest";
import { clipPolygonData, clipPolygonsShown, clipVeil, polygonToToggle, withToggled } from "./clipOverlay";

type P = [number, number];
const ccw: P[] = [[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]];
const cw: P[] = [...ccw].reverse();
const hole: P[] = [[0.2, 0.2], [0.2, 0.8], [0.8, 0.8], [0.8, 0.2], [0.2, 0.2]];
const poly = (rings: P[][], id?: number) => ({ id, geometry: { type: "Polygon", coordinates: rings } });
const multi = (...parts: P[][][]) => ({ geometry: { type: "MultiPolygon", coordinates: parts } });
const shifted = (ring: P[], dx: number): P[] => ring.map(([x, y]) => [x + dx, y]);

/** Twice the signed area, positive counter-clockwise. */
const turn = (ring: P[]) => ring.reduce((s, p, i) => {
  const q = ring[(i + 1) % ring.length];
  return s + p[0] * q[1] - q[0] * p[1];
}, 0);
const WORLD_AREA = 360 * 170;

describe("the clip veil", () => {
  // Each case: the clip's features, then the area left clear (not veiled), the holes and the islands.
  const rect = (w: number, s: number, e: number, n: number): P[] => [[w, s], [e, s], [e, n], [w, n], [w, s]];
  const square = (x: number, y: number): P[] => rect(x, y, x + 1, y + 1);
  it.each([
    ["a counter-clockwise square", [poly([ccw])], 1, 1, 0],
    ["a clockwise square", [poly([cw])], 1, 1, 0],
    ["every part of a multipolygon", [multi([ccw], [shifted(ccw, 5)])], 2, 2, 0],
    ["a polygon's own hole is veiled as an island", [poly([ccw, hole])], 1 - 0.36, 1, 1],
    ["two overlapping squares merge into one hole", [poly([square(0, 0)]), poly([square(0.5, 0.5)])], 1.75, 1, 0],
    ["triangles whose boxes meet but not their shapes stay two holes", [poly([[[0, 0], [1, 0], [0, 1], [0, 0]]]), poly([[[1, 1], [1, 0.2], [0.2, 1], [1, 1]]])], 0.5 + 0.32, 2, 0],
    ["four bars round a gap: the gap is veiled", [poly([rect(0, 0, 3, 1)]), poly([rect(0, 2, 3, 3)]), poly([rect(0, 0, 1, 3)]), poly([rect(2, 0, 3, 3)])], 8, 1, 1],
  ] as const)("%s", (_, features, clear, holes, islands) => {
    const veil = clipVeil({ features: features as never });
    const parts = (veil.features[0].geometry as GeoJSON.MultiPolygon).coordinates as P[][][];
    const [world, ...rest] = parts;
    expect(world[0]).toEqual([[-180, -85], [180, -85], [180, 85], [-180, 85], [-180, -85]]);
    expect(world.length - 1).toBe(holes);
    expect(rest.length).toBe(islands);
    // The renderer finds holes by their turn: outer rings one way, holes the other.
    for (const p of parts) {
      expect(turn(p[0])).toBeGreaterThan(0);
      for (const h of p.slice(1)) expect(turn(h)).toBeLessThan(0);
    }
    const veiled = parts.reduce((sum, p) => sum + p.reduce((s, r) => s + turn(r) / 2, 0), 0);
    expect(WORLD_AREA - veiled).toBeCloseTo(clear, 9);
  });

  it("is empty without a clip or without polygons in it", () => {
    expect(clipVeil(null).features).toEqual([]);
    expect(clipVeil({ features: [
      { geometry: { type: "LineString", coordinates: ccw } },
      { geometry: { type: "Point", coordinates: [0, 0] } },
      poly([[[0, 0], [1, 1], [0, 0], [0, 0]]]),
      poly([[[0, 0], [1, 0], [NaN, 1], [0, 0]]]),
      { geometry: null },
    ] as never }).features).toEqual([]);
  });
});

describe("the polygon file on the map", () => {
  it("keeps only the id, so a column named id cannot stand in for it", () => {
    const data = clipPolygonData([
      { id: 3, properties: { id: "parcel-9", name: "north" }, geometry: { type: "Polygon", coordinates: [ccw] } },
      { id: 4, geometry: { type: "LineString", coordinates: ccw } },
    ] as never);
    expect(data.features).toEqual([{ type: "Feature", properties: { id: 3 }, geometry: { type: "Polygon", coordinates: [ccw] } }]);
    expect(clipPolygonData(null).features).toEqual([]);
  });

  it.each([
    ["no tool: the topmost polygon", "none", [2, 1], 2],
    ["a drawing tool is active", "rectangle", [2], null],
    ["measuring", "measure-line", [2], null],
    ["nothing under the pointer", "none", [], null],
    ["an id that is not a number", "none", ["2"], null],
  ] as const)("a click: %s", (_, tool, ids, expected) => {
    expect(polygonToToggle(tool, ids)).toBe(expected);
  });

  it("a click picks, a second click drops, others stay", () => {
    const once = withToggled(new Set([1]), 3);
    expect([...once]).toEqual([1, 3]);
    expect([...withToggled(once, 3)]).toEqual([1]);
  });

  it.each([
    ["clip", null, true],
    ["bundle", null, true],
    ["layers", null, false],
    [null, null, false],
    ["layers", { features: [] }, true],
  ] as const)("panel %s with clip %j: drawn %s", (panel, clip, shown) => {
    expect(clipPolygonsShown(panel, clip)).toBe(shown);
  });
});
