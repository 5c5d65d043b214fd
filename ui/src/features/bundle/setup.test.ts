import { describe, expect, it } from "vitest";
import { emptySetup, isEmptySetup, newSetupBasemap, readSetup } from "./setup";

describe("the bundle setup a project carries", () => {
  it("reads back what it understands and drops the rest", () => {
    const s = readSetup({
      title: "Job", includeView: 0, survey: { exportCrs: "23838" },
      basemaps: [{ path: "/a.tif", mbtiles: { format: "png" } }, { name: "no path" }],
      onlineBasemaps: [{ url_template: "https://t/{z}", attribution: "", tms: "yes" }, { name: "no url" }],
      datasets: [{ path: "/r.gpkg", table: "roads" }, { path: "/r.gpkg" }],
      layers: [{ table_slug: "trees", geometry: "area", colour: 5, style: null, fields: [{ id: "h", maxlen: 9, hint: null }, { type: "T" }] }, { name: "x" }],
      forms: [{ csv: "" }, { csv: "# form: A" }],
      geofences: [{ name: "Site", source: { kind: "drawn", features: { type: "FeatureCollection", features: [] } } }, { source: { kind: "drawn" } }],
      destinations: [{ source: { kind: "table", path: "/p.shp", table: "pts", radius: "5", buffer_m: 20, name_field: "n" } }],
      landmarks: "nope",
    });
    expect(s).toMatchObject({ title: "Job", includeView: true, minAppVersion: "0.9.0", survey: { title: "", exportCrs: null } });
    expect(s.basemaps).toEqual([{ path: "/a.tif", name: "/a.tif", opacity: 1, mbtiles: { ...newSetupBasemap({ path: "", name: "" }).mbtiles, format: "png" } }]);
    expect(s.onlineBasemaps).toEqual([{ name: "Online basemap", url_template: "https://t/{z}", min_zoom: 0, max_zoom: 18, tms: false, attribution: null, order: 0 }]);
    expect(s.datasets).toEqual([{ path: "/r.gpkg", table: "roads", name: "roads" }]);
    expect(s.layers).toEqual([{ name: "", table_slug: "trees", geometry: "point", colour: 5, fields: [{ id: "h", type: "T", label: "h", order: 0, maxlen: 9 }] }]);
    expect(s.forms).toEqual([{ name: "Form", csv: "# form: A" }]);
    expect(s.geofences.map((g) => g.name)).toEqual(["Site"]);
    expect(s.destinations).toEqual([{ name: "pts", source: { kind: "table", path: "/p.shp", table: "pts", buffer_m: 20, name_field: "n" } }]);
    expect(s.landmarks).toEqual([]);
    expect(readSetup(null)).toEqual(emptySetup());
    expect(readSetup({ layers: Array.from({ length: 300 }, (_, i) => ({ table_slug: `t${i}` })) }).layers).toHaveLength(200);
  });

  it("knows an empty setup and a new basemap's zooms", () => {
    expect(isEmptySetup(emptySetup())).toBe(true);
    expect(isEmptySetup({ ...emptySetup(), description: "only this" })).toBe(true);
    expect(isEmptySetup({ ...emptySetup(), forms: [{ name: "F", csv: "x" }] })).toBe(false);
    expect([9, 15, 23, null].map((z) => newSetupBasemap({ path: "p", name: "n", native_zoom: z }).mbtiles.maxZoom)).toEqual([12, 15, 20, 20]);
  });
});
