import { describe, expect, it } from "vitest";
import { geometryBounds } from "./geometry";

describe("geometry bounds", () => {
  it.each([
    ["point", { type: "Point", coordinates: [8.5, 47.1] }, [8.5, 47.1, 8.5, 47.1]],
    ["polygon", { type: "Polygon", coordinates: [[[0, 0], [2, 0], [2, 3], [0, 0]]] }, [0, 0, 2, 3]],
    ["collection", { type: "GeometryCollection", geometries: [
      { type: "Point", coordinates: [-1, 5] }, { type: "LineString", coordinates: [[1, 1], [4, 2]] }] }, [-1, 1, 4, 5]],
    ["empty", { type: "MultiPoint", coordinates: [] }, null],
    ["not a geometry", "POINT(1 2)", null],
  ])("%s", (_name, g, want) => {
    expect(geometryBounds(g)).toEqual(want);
  });
});
