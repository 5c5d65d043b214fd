import { describe, expect, it } from "vitest";
import {
  bundleView, checkLine, crsLine, crsQuery, drawnGroup, epsgNumber, groupTakes, importedDefinitions, layerSwatch, onlineRows, tableGroup,
  tickOnline, unlistedOnline, untickOnline, writtenLines, type OnlineSource,
} from "./rules";
import type { CsvDefinition, CsvReading } from "../../backend";

const src = (id: string, urlTemplate: string, extra: Partial<OnlineSource> = {}): OnlineSource => ({
  id, name: id.toUpperCase(), urlTemplate, subdomains: [], minZoom: 0, maxZoom: 19, tms: false, attribution: "", web: null, ...extra,
});

describe("bundle panel rules", () => {
  it("names the export coordinate system", () => {
    const cases: [Parameters<typeof crsLine>[0], string][] = [
      [{ name: "DGN95 / Indonesia TM-3 zone 54.1", code: "EPSG:23838", units: "metre" }, "DGN95 / Indonesia TM-3 zone 54.1 (EPSG:23838) · metre"],
      [{ name: "", code: "ESRI:102100", units: "" }, "? (ESRI:102100) — only an EPSG code can travel"],
      [{ name: "Local", code: null, units: "foot" }, "Local · foot"],
    ];
    for (const [info, want] of cases) expect(crsLine(info)).toBe(want);
    expect([crsQuery(" 23838 "), crsQuery("WGS 84")]).toEqual(["EPSG:23838", "WGS 84"]);
    expect([epsgNumber("epsg:4326"), epsgNumber("ESRI:102100"), epsgNumber(undefined)]).toEqual([4326, null, null]);
  });

  it("offers online basemaps that can travel and ticks them by their travelling template", () => {
    const osm = src("osm", "https://{s}.tile/{z}/{x}/{y}.png", { subdomains: ["a", "b", "c"], attribution: "© OSM" });
    const keyed = src("topo", "https://t/{z}/{x}/{y}.png?ApiKey=1");
    const list = [osm, keyed, src("wms", "", { web: { kind: "wms" } }), src("bright", "")];
    const entries = tickOnline([], osm);
    expect(entries).toEqual([{ name: "OSM", url_template: "https://a.tile/{z}/{x}/{y}.png", min_zoom: 0, max_zoom: 19, tms: false, attribution: "© OSM", order: 0 }]);
    expect(tickOnline(entries, keyed)).toEqual(entries);
    const { rows, hasWeb, hasStyle } = onlineRows(list, [...entries, { ...entries[0], url_template: osm.urlTemplate }], "osm");
    expect(rows.map((r) => [r.source.id, r.ticked, r.keyed, r.inUse])).toEqual([["osm", true, false, true], ["topo", false, true, false]]);
    expect([hasWeb, hasStyle]).toEqual([true, true]);
    const restored = { ...entries[0], name: "Old", url_template: "https://old/{z}" };
    expect(unlistedOnline([...entries, restored], rows)).toEqual([restored]);
    // Unticking removes the entry in either spelling.
    expect(untickOnline([...entries, { ...entries[0], url_template: osm.urlTemplate }], osm)).toEqual([]);
  });

  it("makes groups from drawn shapes and from a layer", () => {
    let n = 0;
    const uuid = () => `id-${++n}`;
    const two = drawnGroup([{ geometry: { type: "Polygon" } }, { geometry: { type: "Polygon" } }], " Site ", 0, uuid);
    const feats = (two.source as unknown as { features: { features: { properties: Record<string, unknown> }[] } }).features.features;
    expect(feats.map((f) => [f.properties.name, f.properties.geofence_id])).toEqual([["Site 1", "id-1"], ["Site 2", "id-2"]]);
    expect(feats[0].properties).toMatchObject({ trigger_on_enter: true, trigger_on_exit: true, is_active: true });
    const one = drawnGroup([{ geometry: null }], "", 2, uuid);
    expect([one.name, (one.source as unknown as { features: { features: { properties: { name: string } }[] } }).features.features[0].properties.name]).toEqual(["Drawn 3", "Drawn 3"]);

    const form = { path: "/p.gpkg", table: "poles", name: "  ", nameField: "label", categoryField: null, descriptionField: "note", radius: "0", buffer: "x" };
    expect(tableGroup(form)).toEqual({ name: "poles", source: { kind: "table", path: "/p.gpkg", table: "poles", radius: 50, buffer_m: 50, name_field: "label", description_field: "note" } });
    expect(tableGroup({ ...form, radius: " 12.5 ", buffer: "" }).source).toMatchObject({ radius: 12.5, buffer_m: 50 });
    // Landmarks come from point layers only; destinations take any (the build uses a first vertex).
    expect(["point", "line", "polygon"].map((g) => [groupTakes("landmarks", g), groupTakes("destinations", g)]))
      .toEqual([[true, true], [false, true], [false, true]]);
  });

  it("imports definitions: errors add nothing, one layer goes to the editor, more are named one after the other", async () => {
    const slug = async (name: string, taken: string[]) => {
      const base = name.toLowerCase().replace(/\W+/g, "_");
      return taken.includes(base) ? `${base}_2` : base;
    };
    const layer = (name?: string): CsvDefinition => ({ kind: "layer", ...(name ? { name } : {}), table_slug: "", fields: [], csv: "" });
    const form: CsvDefinition = { kind: "form", table_slug: "", fields: [], csv: "# form:\nid,type\n" };
    const err = { severity: "error" as const, code: "type_unknown" as const, line: 3, message: "bad" };
    const read = (definitions: CsvDefinition[], diagnostics: CsvReading["diagnostics"] = []): CsvReading => ({ definitions, diagnostics, separator: "comma" });
    expect(await importedDefinitions(read([], [err]), "/a/x.csv", [], slug)).toEqual({ kind: "rejected" });
    expect(await importedDefinitions(read([layer()]), "/a/Trees.v2.csv", ["trees_v2"], slug))
      .toEqual({ kind: "edit", layer: { name: "Trees.v2", table_slug: "trees_v2_2", geometry: "point", fields: [] } });
    const many = await importedDefinitions(read([layer("Poles"), form, layer("poles")]), "/a/defs.csv", [], slug);
    expect(many).toEqual({
      kind: "add",
      layers: [{ name: "Poles", table_slug: "poles", geometry: "point", fields: [] }, { name: "poles", table_slug: "poles_2", geometry: "point", fields: [] }],
      forms: [{ name: "defs", csv: form.csv }],
    });
    expect([layerSwatch(undefined), layerSwatch(0xff12ab34), layerSwatch(255)]).toEqual(["#04424E", "#12AB34", "#0000FF"]);
  });

  it("describes a written and an opened bundle in plain text", () => {
    const manifest = {
      title: "", generator: "Ostramere 1.0", created: "2026-01-02T03:04:05Z", min_app_version: "0.9.0",
      survey: { title: "Blocks", export_crs: 23838 }, view: { center: [106.81234, -6.2], zoom: 14, country: "ID" },
      basemaps: [{ file: "basemaps/town.mbtiles", name: "Town", format: "webp", min_zoom: 12, max_zoom: 18 }],
      online_basemaps: [{ name: "<b>x</b>", url_template: "https://a/{z}?<script>" }],
      datasets: [{ file: "datasets/roads.gpkg", name: "Roads", geometry_type: "line", feature_count: 3 }],
      layers: [{ file: "layers/trees.csv", definition: { name: "Trees", geometry: "point", fields: [{ id: "h" }, { id: "s" }] } }],
      forms: [{ name: "Visit" }], geofences: [{ name: "Site", file: "geofences/site.geojson" }],
      files: { "basemaps/town.mbtiles": { sha256: "", size: 2048 } },
    };
    const v = bundleView({ path: "/b/job.ketlo", size: 1, manifest, warnings: [], entries: [
      { name: "datasets/roads.gpkg", size: 4096, compressed: 1 }, { name: "geofences/site.geojson", size: 10, compressed: 1 }] });
    expect(v.title).toBe("Bundle");
    expect(v.rows).toEqual([
      ["File", "/b/job.ketlo"], ["Made by", "Ostramere 1.0 · 2026-01-02T03:04:05Z"], ["Needs Ketlo", "0.9.0 or newer"],
      ["Survey", "Blocks · export in EPSG:23838"], ["Starts at", "-6.2000, 106.8123 · zoom 14 · ID"],
    ]);
    expect(v.basemaps[0].line).toBe("webp · zoom 12–18 · 2.0 KB");
    expect(v.datasets[0].line).toBe("line · 3 features · 4.0 KB");
    expect(v.layers[0].line).toBe("point · 2 fields: h, s");
    expect(v.online).toEqual([{ name: "<b>x</b>", url: "https://a/{z}?<script>" }]);
    expect(v.also).toEqual(["Form: Visit", "Geofences: Site 10 B"]);
    expect(bundleView({ path: "/x", size: 0, manifest: {}, entries: [], warnings: [] }).rows.slice(1)).toEqual([["Made by", "?"], ["Needs Ketlo", "?"]]);
    expect([checkLine(null), checkLine({ ok: true, checked: 7, mismatch: null }), checkLine({ ok: false, checked: 2, mismatch: "layers/a.csv: size differs" })])
      .toEqual(["checking…", "every file matches its hash (7)", "layers/a.csv: size differs"]);

    const w = writtenLines({ path: "/o/job.ketlo", size: 3 * 1024 * 1024, entries: [{ entry: "a", size: 1 }, { entry: "manifest.json", size: 1 }], manifest });
    expect(w).toEqual({ head: "job.ketlo · 3.0 MB · 2 entries", parts: "1 basemap · 1 dataset · 1 layer · geofences" });
  });
});
