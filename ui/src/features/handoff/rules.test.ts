import { describe, expect, it } from "vitest";
import { DEFAULT_OUTPUTS, canExport, handoffCrs, initialSurvey, keepLabel, lookupLine, outputLabel, warningsLine } from "./rules";

const ok = { state: "ok", input: "EPSG:32748", name: "WGS 84 / UTM zone 48S", code: "EPSG:32748", units: "metre", geographic: false } as const;
const none = { state: "none" } as const;
const bad = { state: "bad" } as const;

describe("hand-off rules", () => {
  it.each([
    ["keep", none, null], ["EPSG:4326", none, "EPSG:4326"], ["EPSG:3857", bad, "EPSG:3857"],
    ["other", none, undefined], ["other", bad, undefined], ["other", ok, "EPSG:32748"],
  ] as const)("coordinate system %s with a %o lookup", (choice, lookup, sent) => {
    expect(handoffCrs(choice, lookup)).toBe(sent);
  });

  const base = { survey: "b1", folder: "/out", outputs: DEFAULT_OUTPUTS, crs: null, busy: false };
  it.each([
    ["all chosen", base, true],
    ["no folder", { ...base, folder: "" }, false],
    ["no survey", { ...base, survey: null }, false],
    ["every output unticked", { ...base, outputs: { shapefile: false, geojson: false, csv: false, gpkg: false, photos: false } }, false],
    ["other without an accepted text", { ...base, crs: undefined }, false],
    ["a job runs", { ...base, busy: true }, false],
  ])("export with %s", (_, a, enabled) => {
    expect(canExport(a)).toBe(enabled);
  });

  it.each([
    [{ code: "EPSG:2056", name: "CH1903+" }, "As surveyed (EPSG:2056)"],
    [{ code: "", name: "Local grid" }, "As surveyed (Local grid)"],
    [{ code: "", name: "" }, "As surveyed"],
  ])("keep label of %o", (crs, label) => {
    expect(keepLabel({ crs: { ...crs, geographic: false, units: null, source: "default" } })).toBe(label);
  });

  it("lines: warnings, lookup, labels and the first survey", () => {
    expect(warningsLine(["a", "b", "c", "d"])).toBe("4 warnings: a; b; c");
    expect(warningsLine(["only"])).toBe("1 warning: only");
    expect(warningsLine([])).toBeNull();
    expect([lookupLine(bad), lookupLine(ok), lookupLine(none)]).toEqual(["Not a coordinate system GDAL knows.", "WGS 84 / UTM zone 48S · metre", ""]);
    expect([outputLabel("index"), outputLabel("shapefile"), outputLabel("mbtiles")]).toEqual(["Photo index", "Shapefiles", "mbtiles"]);
    expect([initialSurvey([{ id: "a" }, { id: "b" }], "b"), initialSurvey([{ id: "a" }], "gone"), initialSurvey([], "x")]).toEqual(["b", "a", null]);
  });
});
