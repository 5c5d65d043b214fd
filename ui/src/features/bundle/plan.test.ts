/* eslint-disable @typescript-eslint/no-explicit-any -- plans are checked as the plain JSON they become */
import { describe, expect, it } from "vitest";
import { bundleFileName, carriesKey, planOnlineBasemaps, planView, travellingTemplate } from "./plan";

const entry = (name: string, url_template: string, order: number) => ({ name, url_template, min_zoom: 0, max_zoom: 19, tms: false, attribution: null, order });

describe("bundle plan pieces", () => {
  it("leaves out templates that carry a key and renumbers the rest", () => {
    const cases: [string, boolean][] = [
      ["https://t/{z}/{x}/{y}.png?apikey=abc", true], ["https://t/{z}/{x}/{y}.png?ACCESS_TOKEN=1", true],
      ["https://t/{z}/{x}/{y}.png?api_key=1", true], ["https://t/{z}/{x}/{y}.png", false], ["https://t/sig=1/{z}", false],
    ];
    for (const [t, want] of cases) expect(carriesKey(t)).toBe(want);
    const plan = planOnlineBasemaps([entry("Topo", "https://a/{z}/{x}/{y}.png?apikey=1", 0), entry("OSM", "https://b/{z}/{x}/{y}.png", 1), entry("Sat", "https://c?token=x", 2)]);
    expect(plan.entries.map((e) => [e.name, e.order])).toEqual([["OSM", 0]]);
    expect(plan.leftOut).toBe("Carries a key, left out: Topo, Sat.");
    expect(planOnlineBasemaps([]).leftOut).toBeNull();
  });

  it("writes the view, the travelling template and the file name", () => {
    expect(planView(true, "world", { center: [1, 2], zoom: 7.26 })).toEqual({ country: null, center: [1, 2], zoom: 7.3 });
    expect(planView(true, "ID", { center: [1, 2], zoom: 4 })!.country).toBe("ID");
    expect(planView(false, "ID", { center: [1, 2], zoom: 4 })).toBeNull();
    expect(planView(true, "ID", null)).toBeNull();
    expect(travellingTemplate("https://{s}.t/{z}", ["a", "b", "c"])).toBe("https://a.t/{z}");
    expect(travellingTemplate("https://{s}.t/{z}", [])).toBe("https://{s}.t/{z}");
    expect([bundleFileName("Job 12: Ærø!"), bundleFileName("???")]).toEqual(["job-12-r.ketlo", "bundle.ketlo"]);
  });
});

import { buildPlan, datasetStyle, type PlanInputs } from "./plan";
import { emptySetup, newSetupBasemap, type BundleSetup } from "./setup";
import { defaultStyle } from "../../lib/styles";

const ortho = { id: "r1", path: "/d/ortho.tif", name: "ortho", opacity: 0.8, facts: { data_type: "Byte", native_zoom: 18 } };
const tiles = { id: "r2", path: "/d/town.MBTiles", name: "town", opacity: 1, facts: null };
const roads = { key: "s1:roads", sessionId: "s1", path: "/d/roads.gpkg", table: "roads", geometryType: "MultiLineString", style: defaultStyle("#ff0000", false) };
const drawn = { type: "FeatureCollection", features: [{ type: "Feature", properties: { name: "Site 1" }, geometry: null }] };

function inputs(patch: Partial<BundleSetup>, more: Partial<PlanInputs> = {}): PlanInputs {
  return {
    setup: { ...emptySetup(), title: "Job", ...patch }, outPath: "/o/job.ketlo", rasters: [ortho, tiles], layers: [roads],
    opacity: { "raster:r1": 0.5 }, clip: null, country: "world", view: { center: [106.8, -6.2], zoom: 14.04 }, version: " 1.2.3 ",
    defaultWorkers: 4, ...more,
  };
}

describe("the whole bundle plan", () => {
  it("sends what is open, converts what is not an MBTiles, and names what stays behind", () => {
    const out = buildPlan(inputs({
      basemaps: [newSetupBasemap({ ...ortho, native_zoom: 18 }), newSetupBasemap(tiles), { ...newSetupBasemap({ path: "/gone.tif", name: "gone" }) }],
      datasets: [{ path: "/d/roads.gpkg", table: "roads", name: "Roads" }, { path: "/d/x.shp", table: "x", name: "Old" }],
      onlineBasemaps: [entry("Topo", "https://{s}.t/{z}/{x}/{y}.png?apikey=1", 0), entry("OSM", "https://a.t/{z}/{x}/{y}.png", 5)],
      geofences: [{ name: "Site", source: { kind: "drawn", features: drawn } }, { name: "Gone", source: { kind: "table", path: "/d/x.shp", table: "x" } }],
      landmarks: [{ name: "Poles", source: { kind: "table", path: "/d/roads.gpkg", table: "roads", radius: 10 } }],
    }));
    const p = out.plan as Record<string, any>;
    expect(p.basemaps.map((b: any) => [b.name, b.order, b.opacity, b.convert?.input_path ?? null, b.convert?.max_zoom ?? null])).toEqual([
      ["ortho", 0, 0.5, "/d/ortho.tif", 18], ["town", 1, 1, null, null],
    ]);
    expect(p.basemaps[0].convert).toMatchObject({ output_path: "", threads: 4 });
    expect(p.basemaps[0].convert).not.toHaveProperty("cutline");
    expect(out.leftOut).toBe("Not on the map now, left out: gone, Old.");
    expect(out.keyLeftOut).toBe("Carries a key, left out: Topo.");
    expect(JSON.stringify(p)).not.toMatch(/apikey=/);
    expect(p.online_basemaps).toEqual([{ ...entry("OSM", "https://a.t/{z}/{x}/{y}.png", 0) }]);
    expect(p.datasets).toEqual([{ session_id: "s1", table: "roads", name: "Roads", order: 0, geometry_type: "line", style: datasetStyle(roads.style, 1, "line") }]);
    expect(p.geofences).toEqual([{ name: "Site", features: drawn }]);
    expect(p.landmarks[0].from).toEqual({
      session_id: "s1", table: "roads", radius: 10, buffer_m: null, name_field: null, category_field: null, description_field: null,
      enter_message: null, exit_message: null,
    });
    expect(p).toMatchObject({ title: "Job", description: null, min_app_version: "0.9.0", survey: null, generator: "Ostramere 1.2.3", cutline: null });
    expect(p.view).toEqual({ country: null, center: [106.8, -6.2], zoom: 14 });
    expect(out.blocking).toEqual([]);
    expect(out.needsGdal).toBe(true);
  });

  it("stops the export for the reasons a user can mend", () => {
    const cases: [Partial<BundleSetup>, Partial<PlanInputs>, string[]][] = [
      [{ title: "  " }, {}, ["Give the bundle a title.", "Nothing is in the bundle yet."]],
      // Only a closed raster: nothing travels.
      [{ basemaps: [newSetupBasemap({ path: "/gone.tif", name: "gone" })] }, {}, ["Nothing is in the bundle yet."]],
      // An online basemap that may not travel is no content either.
      [{ onlineBasemaps: [entry("Topo", "https://t/{z}?token=1", 0)] }, {}, ["Nothing is in the bundle yet."]],
      [{ basemaps: [newSetupBasemap(ortho)] }, { rasters: [{ ...ortho, facts: null }] },
        ["ortho: the raster's facts are not known, so it cannot be converted."]],
      [{ basemaps: [{ ...newSetupBasemap(ortho), mbtiles: { ...newSetupBasemap(ortho).mbtiles, minValue: "abc" } }] },
        { rasters: [{ ...ortho, facts: { data_type: "Float32", native_zoom: 18 } }] }, ["ortho: the value range to stretch is not a number."]],
      [{ basemaps: [newSetupBasemap(tiles)] }, {}, []],
      [{ forms: [{ name: "F", csv: "# form: F\n" }] }, {}, []],
    ];
    for (const [setup, more, want] of cases) expect(buildPlan(inputs(setup, more)).blocking).toEqual(want);
  });

  it("needs GDAL only for conversions, datasets and table groups", () => {
    const gdal = (patch: Partial<BundleSetup>) => buildPlan(inputs(patch)).needsGdal;
    expect(gdal({ basemaps: [newSetupBasemap(tiles)], layers: [{ name: "A", table_slug: "a", geometry: "point", fields: [] }] })).toBe(false);
    expect(gdal({ basemaps: [newSetupBasemap(ortho)] })).toBe(true);
    expect(gdal({ datasets: [{ path: "/d/roads.gpkg", table: "roads", name: "R" }] })).toBe(true);
    expect(gdal({ destinations: [{ name: "D", source: { kind: "table", path: "/d/x.shp", table: "x" } }] })).toBe(true);
  });

  it("carries the survey suggestion, the clip and the texts trimmed", () => {
    const clip = { type: "FeatureCollection", features: [] };
    const p = buildPlan(inputs({
      title: " Job ", description: "  ", minAppVersion: " ", includeView: false, basemaps: [newSetupBasemap(ortho)],
      survey: { title: "", description: " d ", exportCrs: 23838 },
    }, { clip, country: "ID" })).plan as Record<string, any>;
    expect(p).toMatchObject({ title: "Job", description: null, min_app_version: null, view: null, cutline: clip,
      survey: { title: null, description: "d", export_crs: 23838 } });
    expect(p.basemaps[0].convert.cutline).toBe(clip);
  });

  it("styles a dataset as the map shows it", () => {
    const poly = { ...defaultStyle("#04424E", true), radius: 1, label: "name" };
    expect(datasetStyle(poly, 0.4, "polygon")).toEqual({
      color: 4278469198, opacity: 0.4, stroke_width: 0.5, fill_color: 4278469198, fill_opacity: 0.3, show_fill: true,
      point_size: 4, point_symbol: "circle", show_labels: true, label_field: "name",
    });
    expect(datasetStyle(defaultStyle("red", false), 1, "point")).toMatchObject({ color: 4278190080, fill_color: null, fill_opacity: 0, show_fill: false, point_size: 8, label_field: null });
  });
});
