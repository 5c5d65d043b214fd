import { describe, expect, it } from "vitest";
import { distanceText, scaleBar, snapshotFileName, snapshotRatio, snapshotSize } from "./snapshot";

describe("map snapshot rules", () => {
  it("caps the ratio at 8000 pixels and at the drawing buffer", () => {
    const area = { width: 1200, height: 800 };
    const cases: [number | null, number, number, [number, number]][] = [
      [1, 2, Infinity, [2400, 1600]],
      [null, 1, Infinity, [1200, 800]],
      [3, 3, Infinity, [8000, 5333]],
      [2, 3, 4096, [4096, 2731]],
    ];
    for (const [dpr, factor, buffer, [w, h]] of cases) {
      const s = snapshotSize(area, snapshotRatio(dpr, factor, area, buffer));
      expect([s.width, s.height]).toEqual([w, h]);
    }
  });

  it("proposes a dated file name", () => {
    expect(snapshotFileName(new Date(2026, 0, 5, 7, 3), "png")).toBe("map-20260105-0703.png");
    expect(snapshotFileName(new Date(2026, 11, 31, 23, 59), "pdf")).toMatch(/^map-\d{8}-\d{4}\.pdf$/);
  });

  it("picks a round bar length and labels it", () => {
    expect(scaleBar(0, 10, 1600).metres).toBe(10000);
    expect(scaleBar(0, 10, 200).metres).toBe(2000);
    const cases: [number, string][] = [[5, "5.0 m"], [200, "200 m"], [10000, "10.00 km"], [500000, "500.0 km"]];
    for (const [m, text] of cases) expect(distanceText(m)).toBe(text);
  });
});
