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

describe("the clip veil", () => {
  it.each([
    ["no clip", null, []],
    ["a counter-clockwise square: one clockwise hole", [poly([ccw])], [cw]],
    ["a clockwise square stays as wound", [poly([cw])], [cw]],
    ["a polygon's own hole is not a hole in the veil", [poly([ccw, hole])], [cw]],
    ["every part of a multipolygon", [multi([ccw], [shifted(ccw, 5)])], [cw, shifted(cw, 5)]],
    ["lines, points, degenerate and broken rings ignored", [
      { geometry: { type: "LineString", coordinates: ccw } },
      { geometry: { type: "Point", coordinates: [0, 0] } },
      poly([[[0, 0], [1, 1], [0, 0], [0, 0]]]),
      poly([[[0, 0], [1, 0], [NaN, 1], [0, 0]]]),
      { geometry: null },
    ], []],
  ] as const)("%s", (_, features, holes) => {
    const veil = clipVeil(features === null ? null : { features: features as never });
    if (!holes.length) {
      expect(veil.features).toEqual([]);
      return;
    }
    const rings = (veil.features[0].geometry as GeoJSON.Polygon).coordinates as P[][];
    expect(rings[0]).toEqual([[-180, -85], [180, -85], [180, 85], [-180, 85], [-180, -85]]);
    expect(turn(rings[0])).toBeGreaterThan(0);
    expect(rings.slice(1)).toEqual(holes);
    for (const h of rings.slice(1)) expect(turn(h)).toBeLessThan(0);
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
