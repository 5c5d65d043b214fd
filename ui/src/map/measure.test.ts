import { describe, expect, it } from "vitest";
import {
  area, areaText, canUndo, cleared, EARTH_RADIUS, labelPoint, lengthText, newMeasurement, perimeter, segments, totalLength,
  undo, withPoint, type LonLat, type Measurement,
} from "./measure";

const build = (mode: "distance" | "area", pts: LonLat[]): Measurement => pts.reduce(withPoint, newMeasurement(mode));

/** A square of `side` metres at the equator, corners in lon/lat. */
function square(side: number): LonLat[] {
  const d = (side / (Math.PI * EARTH_RADIUS)) * 180;
  return [[0, 0], [d, 0], [d, d], [0, d]];
}

describe("measurement", () => {
  it("a 200 m square reads 4.00 ha and a perimeter of 800 m", () => {
    const m = build("area", square(200));
    expect(areaText(area(m))).toBe("4.00 ha");
    expect(lengthText(perimeter(m))).toBe("800 m");
    expect(segments(m)).toHaveLength(4);
    expect(lengthText(totalLength(m))).toBe("600 m");
  });

  it("two points in area mode are not closed: no area, one segment", () => {
    const m = build("area", square(200).slice(0, 2));
    expect(area(m)).toBe(0);
    expect(segments(m)).toHaveLength(1);
  });

  it("keeps 50 undo steps of 60 clicks; Clear keeps the points for Undo", () => {
    let m = newMeasurement("distance");
    expect(undo(m)).toBe(m);
    for (let i = 0; i < 60; i++) m = withPoint(m, [i * 0.001, 0]);
    let steps = 0;
    while (canUndo(m)) {
      m = undo(m);
      steps++;
    }
    expect(steps).toBe(50);
    expect(m.points).toHaveLength(10);
    const c = cleared(m);
    expect(c.points).toHaveLength(0);
    expect(undo(c).points).toHaveLength(10);
  });

  it("puts the label of a U-shaped ring inside the shape, not in its notch", () => {
    const s = 0.001;
    const u: LonLat[] = [[0, 0], [3 * s, 0], [3 * s, 3 * s], [2 * s, 3 * s], [2 * s, s], [s, s], [s, 3 * s], [0, 3 * s]];
    const m = build("area", u);
    const [x, y] = labelPoint(m)!;
    const inNotch = x > s && x < 2 * s && y > s;
    const inShape = x > 0 && x < 3 * s && y > 0 && y < 3 * s && !inNotch;
    expect(inShape).toBe(true);
  });

  it("labels fewer than three points at their mean, none without points", () => {
    expect(labelPoint(newMeasurement("area"))).toBeNull();
    expect(labelPoint(build("area", [[0, 0], [2, 2]]))).toEqual([1, 1]);
  });
});

describe("texts", () => {
  it.each([
    [999.4, "999 m"], [1000, "1.00 km"], [12345, "12.3 km"], [56.78, "56.8 m"], [Number.NaN, "—"],
  ])("length %s → %s", (m, text) => expect(lengthText(m)).toBe(text));

  it.each([
    [9999, "9,999 m²"], [10000, "1.00 ha"], [2500000, "2.50 km²"], [50.25, "50.3 m²"], [Infinity, "—"],
  ])("area %s → %s", (m2, text) => expect(areaText(m2)).toBe(text));
});
