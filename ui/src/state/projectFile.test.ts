import { describe, expect, it } from "vitest";
import { fileName, folderOf, joinRelative, relativePath } from "../lib/paths";
import { openedWithout, pathEntry, readProject, writeProject, type ProjectFile } from "./projectFile";

describe("relative paths", () => {
  it.each([
    ["/data/proj", "/data/proj/survey.ketlo", "survey.ketlo"],
    ["/data/proj", "/data/proj/in/deep/a.tif", "in/deep/a.tif"],
    ["/data/a/b/proj", "/data/a/x.gpkg", "../../x.gpkg"],
    ["/data/a/b/c/proj", "/data/a/x.gpkg", null],
    ["C:\\work\\proj", "C:\\work\\other\\s.zip", "../other/s.zip"],
    ["C:\\work\\proj", "D:\\work\\proj\\s.zip", null],
    ["/data//proj/", "/data/proj/s.ketlo", "s.ketlo"],
    ["", "/data/s.ketlo", null],
    ["/Data/proj", "/data/proj/s.ketlo", "../../data/proj/s.ketlo"],
  ])("from %s to %s", (folder, target, expected) => {
    expect(relativePath(folder, target)).toBe(expected);
  });

  it.each([
    ["/moved/proj", "survey.ketlo", "/moved/proj/survey.ketlo"],
    ["/moved/proj", "../x/./a.tif", "/moved/x/a.tif"],
    ["C:\\moved\\proj", "../a.zip", "C:\\moved\\a.zip"],
    ["relative/dir", "a//b", "relative/dir/a/b"],
  ])("joins %s and %s", (folder, rel, expected) => {
    expect(joinRelative(folder, rel)).toBe(expected);
  });

  it("splits names and folders at either separator", () => {
    expect([folderOf("C:\\a\\b.qvrd"), folderOf("b.qvrd"), fileName("/a/b/"), fileName("x")]).toEqual(["C:\\a", "", "b", "x"]);
  });
});

describe("reading a project", () => {
  const base = { format: "ostramere-project", version: 1 };
  it.each([
    ["{oops", "Not a Ostramere project: the file is not JSON"],
    ["[1]", "Not a Ostramere project file"],
    [JSON.stringify({ format: "other", version: 1 }), "Not a Ostramere project file"],
    [JSON.stringify({ ...base, version: 2 }), "This project needs a newer Ostramere (file version 2)"],
    [JSON.stringify({ ...base, version: "1" }), "This project needs a newer Ostramere (file version 1)"],
  ])("refuses %s", (text, message) => {
    expect(() => readProject(text)).toThrow(message);
  });

  it("clamps the view, caps the lists and drops what it cannot use", () => {
    const p = readProject(
      JSON.stringify({
        ...base,
        map: { center: [200, 95], zoom: 30 },
        basemap: { opacity: 3 },
        panel: "weird",
        surveys: [
          ...Array.from({ length: 60 }, (_, i) => ({ path: `/s/${i}.ketlo`, active: i === 1 ? "true" : i === 2, opacity: { a: 2, b: "x" } })),
        ],
        vectors: [{ path: "/v.gpkg", layers: [{ table: "roads" }, { table: "rivers", style: { color: "#000000" }, visible: 0, opacity: -1 }] }],
        rasters: [
          { path: "/r.tif", relative: "C:r.tif", visible: false },
          { path: "/r2.tif", relative: "/abs.tif" },
          { path: "" },
          7,
          { path: "/r3.tif", relative: "../r3.tif", opacity: 0.4 },
        ],
      }),
    );
    expect(p.map).toEqual({ center: [180, 85], zoom: 24 });
    expect(p.basemap).toEqual({ id: "", opacity: 1 });
    expect(p.panel).toBe("layers");
    expect(p.surveys).toHaveLength(50);
    expect(p.surveys.filter((s) => s.active).map((s) => s.path)).toEqual(["/s/2.ketlo"]);
    expect(p.surveys[0].opacity).toEqual({ a: 1 });
    expect(p.vectors[0].layers).toEqual([{ table: "rivers", visible: true, opacity: 0, hover: false, style: { color: "#000000" } }]);
    expect(p.rasters).toEqual([
      { path: "/r.tif", visible: false, opacity: 1 },
      { path: "/r2.tif", visible: true, opacity: 1 },
      { path: "/r3.tif", relative: "../r3.tif", visible: true, opacity: 0.4 },
    ]);
    expect(readProject(JSON.stringify({ ...base, panel: null })).panel).toBeNull();
  });

  it("writes what it reads back, two-space indented", () => {
    const p: ProjectFile = {
      format: "ostramere-project", version: 1, app: "0.5.5", saved: "2026-01-01T00:00:00.000Z",
      map: { center: [10, 50], zoom: 12 }, basemap: { id: "none", opacity: 1 }, panel: "layers",
      surveys: [{ ...pathEntry("/p", "/p/s.ketlo"), active: true, visible: ["gpkg:survey:gps_track_line"], opacity: {}, hover: [] }],
      vectors: [], rasters: [{ ...pathEntry("/p/a/b/c", "/p/r.tif"), visible: true, opacity: 1 }],
    };
    const text = writeProject(p);
    expect(text.split("\n")[1]).toBe('  "format": "ostramere-project",');
    expect(readProject(text)).toEqual(p);
    expect(p.surveys[0].relative).toBe("s.ketlo");
    expect(p.rasters[0].relative).toBeUndefined();
  });

  it("names every file that did not open", () => {
    expect(openedWithout([])).toBeNull();
    expect(openedWithout([{ path: "/a.tif", error: "gone" }, { path: "/b", error: "bad" }])).toBe(
      "The project opened without: /a.tif: gone; /b: bad",
    );
  });
});
