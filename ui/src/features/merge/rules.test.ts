import { describe, expect, it } from "vitest";
import { addPaths, canMerge, conflictText, mergeLabel, resultLine, sourceLine, tableCounts, tableType } from "./rules";

const source = (layers: Record<string, number>, photos = 0, videos = 0, crs: string | null = null) =>
  ({ path: "/a", title: "A", surveyor: "Ana", layers, photos, videos, crs, warnings: [] });

describe("merge rules", () => {
  it("adds without repeats, in the order added", () => {
    expect(addPaths(["/a", "/b"], ["/b", "/c", "/a", "/c"])).toEqual(["/a", "/b", "/c"]);
  });

  it.each([
    [source({ trees: 3, wells: 2 }, 2, 1, "EPSG:4326"), "Ana · 2 layers · 5 objects · 3 media · EPSG:4326"],
    [source({ trees: 1 }), "Ana · 1 layer · 1 objects"],
  ])("source line %#", (s, line) => {
    expect(sourceLine(s)).toBe(line);
  });

  it("table lines", () => {
    const t = { table: "trees", name: "", geometry_type: "POINT", counts: { "/b": 4, "/a": 3 }, columns: [] };
    expect(tableCounts(t, ["/a", "/b"])).toBe("3 + 4 = 7");
    expect(tableCounts({ ...t, counts: { "/b": 4 } }, ["/a", "/b"])).toBe("4 = 4");
    expect([tableType(t), tableType({ ...t, geometry_type: "" })]).toEqual([" · point", " · unknown"]);
    expect(conflictText(["roads", "wells"])).toMatch(/^The same layer is a different shape in different archives: roads, wells\. A merge/);
  });

  const ready = { paths: 2, conflicts: 0, preview: true, jobRuns: false, reading: false };
  it.each([
    ["two archives", ready, true], ["one archive", { ...ready, paths: 1 }, false], ["a conflict", { ...ready, conflicts: 1 }, false],
    ["no preview (it failed)", { ...ready, preview: false }, false], ["a job runs", { ...ready, jobRuns: true }, false],
    ["the preview is read", { ...ready, reading: true }, false],
  ])("merge with %s", (_, a, enabled) => {
    expect(canMerge(a)).toBe(enabled);
  });

  it("labels", () => {
    expect([mergeLabel(1), mergeLabel(2)]).toEqual(["Merge", "Merge 2 archives"]);
    expect(resultLine({ path: "", features: 9, tables: 2, media_copied: 3, warnings: [] })).toBe("9 objects in 2 layers, 3 media files.");
    expect(resultLine({ path: "", features: 1, tables: 1, media_copied: 0, warnings: [] })).toBe("1 objects in 1 layer.");
  });
});
