import { describe, expect, it } from "vitest";
import { clampDockHeight, dockTabs, shownTab } from "./dock";

describe("dock tabs", () => {
  it("offers only the table without an archive", () => {
    expect(dockTabs(null, 3).map((t) => t.label)).toEqual(["Table"]);
    expect(shownTab("media", false)).toBe("table");
    expect(shownTab("media", true)).toBe("media");
  });

  it("counts media, files and findings with digit grouping", () => {
    const archive = { photo_count: 1234, video_count: 2, files: new Array(3).fill({}) };
    expect(dockTabs(archive, null).map((t) => t.label)).toEqual(["Table", "Media (1,236)", "Files (3)", "Check", "Info"]);
    expect(dockTabs(archive, 0)[3].label).toBe("Check (0)");
  });
});

describe("dock height", () => {
  it.each([
    [50, 700, 120],
    [900, 700, 460],
    [300, 700, 300],
    [900, 300, 120],
    [700, null, 560],
    [Number.NaN, 700, 260],
  ])("%s in a column of %s gives %s", (h, col, want) => {
    expect(clampDockHeight(h, col)).toBe(want);
  });
});
