import { readFileSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { BackupInfo, Feature, LayerInfo, MediaItem, RowQuery } from "../../backend";
import { backupInfo, layerInfo } from "../../backend/testRecords";
import { buildReport } from "./build";
import { gatherReport, reportLayers, type ReportSource } from "./gather";

const FONT_DIR = "/usr/share/fonts/truetype/dejavu";
const font = (name: string) => readFileSync(`${FONT_DIR}/${name}`).toString("base64");
const fonts = async () => ({ normal: font("DejaVuSans.ttf"), bold: font("DejaVuSans-Bold.ttf"), italic: font("DejaVuSans-Oblique.ttf") });

function layer(table: string, rows: number, declared = true, extra: Partial<LayerInfo> = {}): LayerInfo {
  return layerInfo({
    source: "survey", table, identifier: table, description: "", display_name: table, data_type: "features",
    geometry_column: "geom", geometry_type: "POINT", mappable: true, unmappable_reason: null, feature_count: rows,
    bounds: [10, 50, 10.1, 50.1], crs_name: null, crs_code: null, crs_geographic: true, crs_units: null, wgs84: true,
    min_zoom: 0, fid_column: "fid", has_rtree: true, search_indexed: true, colour: null,
    columns: ["fid", "geom", "name", "created_at", "note", "device_id", "object_uid"],
    fields: declared ? [{ id: "note", column: "note", label: "Note", kind: "text", required: false }] : [],
    media_fields: [], label_column: "name", parent_table: null, ...extra,
  });
}

function survey(layers: LayerInfo[], title = "Łódź Ærø Ελληνικά Москва"): BackupInfo {
  return backupInfo({
    id: "a1", zip_path: "/tmp/s.ketlo", zip_size: 2048, legacy: false, surveyor_name: "Ana", device: "Pixel 7",
    session_title: title, session_description: "{total_pages}", start_time: "2026-05-01T08:00:00Z", end_time: "2026-05-01T10:30:00Z",
    content_summary: null, crs: { code: "EPSG:4326", name: "WGS 84", geographic: true, units: "degree", source: "default" },
    layers, photo_count: 0, video_count: 0, reference_layers: [], tilesets: [], files: [], warnings: [],
  });
}

function source(layers: LayerInfo[], media: MediaItem[] = []) {
  const calls = { getRow: 0, pages: [] as RowQuery[] };
  const src: ReportSource = {
    listMedia: async () => media,
    queryRows: async (_id, table, q) => {
      calls.pages.push(q);
      const l = layers.find((x) => x.table === table)!;
      const from = q.page * q.page_size;
      const n = Math.max(0, Math.min(q.page_size, l.feature_count - from));
      const rows = Array.from({ length: n }, (_, i) => ({
        fid: from + i + 1, name: `${table} ${from + i + 1}`, created_at: "2026-05-01T09:00:00Z", note: "Łódź {total_pages}",
        device_id: "d", object_uid: "0f8fad5b-d9cb-469f-a165-70867728950e",
      }));
      return { rows, total: l.feature_count, page: q.page, page_size: q.page_size, columns: l.columns };
    },
    getRow: async (_id, _table, fid): Promise<Feature> => {
      calls.getRow++;
      // A real back end answers as a separate task; let the test worker breathe likewise.
      if (calls.getRow % 100 === 0) await new Promise((r) => setTimeout(r, 0));
      return { fid, geometry: { type: "Point", coordinates: [10 + fid / 1e4, 50] }, native_geometry: null, properties: {} };
    },
  };
  return { src, calls };
}

describe("report gathering and build", () => {
  it("orders layers and locates at most 1,500 objects counted in report order, a layer wholly or not at all", async () => {
    const layers = [layer("zeta", 400), layer("feature_points", 2, false), layer("alpha", 1200), layer("gps_points", 3, false), layer("photos", 1, false)];
    expect(reportLayers(survey(layers), false).map((l) => l.table)).toEqual(["alpha", "zeta", "feature_points"]);
    const { src, calls } = source(layers);
    const d = await gatherReport(src, survey(layers), false, () => undefined);
    // alpha (1,200) fits; zeta would reach 1,600 and feature_points 1,602, so neither is located.
    expect(calls.getRow).toBe(1200);
    expect(d.layers[1].objects.every((o) => o.position === null)).toBe(true);
    expect(d.layers[2].objects.every((o) => o.position === null)).toBe(true);
    expect(calls.pages.filter((q) => q.page_size === 1000).map((q) => q.page)).toEqual([0, 1, 0, 0]);
    // The undeclared id-like column is dropped; the metadata rows follow the declared fields.
    expect(d.layers[0].fields.map((f) => f.label)).toEqual(["Note", "Name", "Captured"]);
    expect(d.gpsPoints).toBe(3);
  }, 60000);

  it("builds a PDF with the embedded font and numbered pages, progress never going back", async () => {
    const layers = [layer("sites", 5)];
    const media: MediaItem[] = [
      { kind: "photo", source: "survey", table: "photos", fid: 1, field: null, field_label: null, layer_name: "", seq: 0, path: null, label: "Loose one", text: null, description: null, tags: null, captured_at: null, heading: 12, duration: null, file_size: null, lon: 10, lat: 50, thumbnail_base64: "not base64!" },
    ];
    const { src } = source(layers, media);
    const seen: number[] = [];
    const bytes = await buildReport({ source: src, fonts }, survey(layers), { paper: "a4", style: "cards", includeGpsFixes: false, appVersion: "9.9" }, (_, f) => seen.push(f));
    // Set to look at the page with a PDF reader.
    if (process.env.OSTRAMERE_REPORT_OUT) writeFileSync(process.env.OSTRAMERE_REPORT_OUT, new Uint8Array(bytes));
    const text = new TextDecoder("latin1").decode(bytes);
    expect(text.startsWith("%PDF-")).toBe(true);
    expect(text).toContain("/FontFile2");
    expect(seen.every((f, i) => i === 0 || f >= seen[i - 1])).toBe(true);
    expect(seen.at(-1)).toBe(1);
  }, 60000);
});
