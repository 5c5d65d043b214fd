import { describe, expect, it } from "vitest";
import {
  acrossText, balancedHeight, columnParts, fitWindow, galleryRowHeight, keepTogetherPlace, lh,
  mediaCellAcross, mercator, objectWindow, placesWhole, planMapPicture,
} from "./layout";

describe("report measuring rules", () => {
  it("balances columns to the smallest height that still fits", () => {
    const cases: [number[], number, number][] = [
      [[10, 10, 10, 10], 2, 20],
      [[30, 5, 5], 2, 30],
      [[5, 5, 5, 5, 5, 5], 3, 10],
      [[], 2, 0],
    ];
    for (const [heights, cols, want] of cases) expect(balancedHeight(heights, cols)).toBeCloseTo(want, 1);
  });

  it("cuts columns into even parts", () => {
    const cases: [number, number, number[]][] = [
      [9, 7, [5, 4]],
      [14, 7, [7, 7]],
      [23, 11, [8, 8, 7]],
      [3, 8, [3]],
      [0, 8, []],
    ];
    for (const [n, max, sizes] of cases) expect(columnParts(n, max).map(([a, b]) => b - a)).toEqual(sizes);
  });

  it("keeps blocks together or moves them whole", () => {
    const page = 270;
    const cases: [number, number, number, "here" | "new", boolean][] = [
      [30, 30, 50, "here", true],
      [60, 60, 50, "new", true],
      [120, 60, 100, "here", false],
      [400, 20, 50, "here", false],
      [400, 60, 50, "new", false],
    ];
    for (const [height, min, left, where, whole] of cases) {
      expect(keepTogetherPlace(height, min, { left, page })).toBe(where);
      expect(placesWhole(height, { left, page })).toBe(whole);
    }
  });

  it("sizes gallery rows and crowded picture cells", () => {
    expect(galleryRowHeight({ width: 100, across: 2, gap: 2 })).toBeCloseTo(49 * 0.75 + 2);
    expect(galleryRowHeight({ width: 100, across: 2, gap: 2, caption: true, captionLines: 1, captionSize: 6 })).toBeCloseTo(
      49 * 0.75 + lh(6) + 0.6 + 2,
    );
    expect([4, 5].map((n) => mediaCellAcross(n, 2, 100))).toEqual([2, 3]);
  });

  it("fits map windows and plans at most 48 tiles at seven pixels a millimetre", () => {
    const one = objectWindow([[0, 0]], 179 / 60)!;
    expect(Math.min(one.x1 - one.x0, one.y1 - one.y0)).toBeCloseTo(150, 3);
    expect(acrossText(one)).toBe("448 m across");
    const layer = fitWindow([[10, 50], [10.4, 50.3]], 186 / 70)!;
    const [x0] = mercator(10, 50);
    expect(layer.x0).toBeLessThan(x0);
    for (const [win, mm] of [[one, 179], [layer, 186], [fitWindow([[-170, -60], [170, 70]], 1)!, 186]] as const) {
      const plan = planMapPicture(win, mm)!;
      expect(plan.tiles.length).toBeLessThanOrEqual(48);
      expect(plan.width).toBeLessThanOrEqual(mm * 7 + 1);
    }
    expect(acrossText(layer)).toMatch(/^\d+\.\d km across$/);
    expect(fitWindow([], 1)).toBeNull();
  });
});
