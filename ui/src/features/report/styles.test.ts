// Every style shipped so far, built in Node on a survey of 7 objects with 23
// fields and photos, then read back with poppler's pdftotext.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { BackupInfo, Feature, LayerInfo, MediaItem } from "../../backend";
import { backupInfo, layerInfo } from "../../backend/testRecords";
import { buildReport } from "./build";
import { availableStyles } from "./catalogue";
import type { ReportSource } from "./gather";

const FONT_DIR = "/usr/share/fonts/truetype/dejavu";
const font = (name: string) => readFileSync(`${FONT_DIR}/${name}`).toString("base64");
const fonts = async () => ({ normal: font("DejaVuSans.ttf"), bold: font("DejaVuSans-Bold.ttf"), italic: font("DejaVuSans-Oblique.ttf") });
const run = promisify(execFile);
const dir = mkdtempSync(join(tmpdir(), "ostramere-styles-"));
afterAll(() => { if (!process.env.OSTRAMERE_KEEP) rmSync(dir, { recursive: true, force: true }); });

const FIELDS = Array.from({ length: 23 }, (_, i) => ({ id: `f${i + 1}`, column: `f${i + 1}`, label: `Field ${i + 1}`, kind: "text", required: false }));

function plots(table: string, objects: number): LayerInfo {
  return layerInfo({
    source: "survey", table, identifier: table, description: "", display_name: table === "plots" ? "Plots" : "Wells", data_type: "features",
    geometry_column: "geom", geometry_type: "POINT", mappable: true, unmappable_reason: null, feature_count: objects,
    bounds: [10, 50, 10.1, 50.1], crs_name: null, crs_code: null, crs_geographic: true, crs_units: null, wgs84: true,
    min_zoom: 0, fid_column: "fid", has_rtree: true, search_indexed: true, colour: null,
    columns: ["fid", "geom", "created_at", "front", ...FIELDS.map((f) => f.column)],
    fields: [...FIELDS, { id: "front", column: "front", label: "Front", kind: "photo", required: false }],
    media_fields: [{ id: "front", label: "Front", kind: "photo", column: "front", thumb_column: null, count_column: null, items_column: null, child_table: null }],
    label_column: "f1", parent_table: null,
  });
}

const photo = (table: string, fid: number, seq: number): MediaItem => ({
  kind: "photo", source: "survey", table, fid, field: "front", field_label: "Front", layer_name: "", seq, path: null,
  label: null, text: `IMG_${fid}_${seq}.jpg`, description: null, tags: null, captured_at: "2026-05-01T09:00:00Z", heading: null,
  duration: null, file_size: null, lon: 10, lat: 50, thumbnail_base64: null,
});

const LAYERS = [plots("plots", 7), plots("wells", 2)];
const MEDIA = [...[1, 2, 3].map((s) => photo("plots", 1, s - 1)), photo("wells", 1, 0)];
const INFO: BackupInfo = backupInfo({
  id: "a", zip_path: "/x/s.ketlo", zip_size: 10, legacy: false, surveyor_name: "Ana", device: "", session_title: "Plots",
  session_description: null, start_time: null, end_time: null, content_summary: null,
  crs: { code: "", name: "", geographic: true, units: null, source: "default" }, layers: LAYERS, photo_count: 4,
  video_count: 0, reference_layers: [], tilesets: [], files: [], warnings: [],
});

const source: ReportSource = {
  listMedia: async () => MEDIA.map((m) => ({ ...m })),
  queryRows: async (_id, table, q) => {
    const l = LAYERS.find((x) => x.table === table)!;
    const rows = q.page > 0 ? [] : Array.from({ length: l.feature_count }, (_, i) => ({
      fid: i + 1, created_at: `2026-05-01T09:0${i}:00Z`, ...Object.fromEntries(FIELDS.map((f) => [f.column, `${f.label} of ${i + 1}`])),
    }));
    return { rows, total: l.feature_count, page: q.page, page_size: q.page_size, columns: l.columns };
  },
  getRow: async (_id, _t, fid): Promise<Feature> => ({ fid, geometry: { type: "Point", coordinates: [10, 50 + fid / 1e4] }, native_geometry: null, properties: {} }),
};

async function pdfText(style: string, info = INFO, src = source) {
  const bytes = await buildReport({ source: src, fonts }, info, { paper: "a4", style, includeGpsFixes: false, appVersion: "1" }, () => undefined);
  const file = join(dir, `${style}-${info.id}.pdf`);
  writeFileSync(file, new Uint8Array(bytes));
  // Run asynchronously: the PDF is built without a pause, and the test worker
  // must get back to its event loop now and then to answer its runner.
  const text = (await run("pdftotext", ["-layout", file, "-"])).stdout;
  const pages = Number(/Pages:\s+(\d+)/.exec((await run("pdfinfo", [file])).stdout)![1]);
  return { text, pages };
}

// Style → texts its PDF must show.
const EXPECTED: Record<string, (string | RegExp)[]> = {
  cards: ["FRONT (3)", "1/3 · ", "No photos or videos"],
  "map-cards": ["north up", " · schematic"],
  ledger: ["Plates", "P-001 to P-003", "P-004", /ALL FIELDS · PART 1 OF \d · FIELD 6 TO/],
  "contact-sheet": ["FIELDS 1 TO 8 OF 24", " · contact sheet", "#1 Field 1 of 1 · Front 1/3"],
  transposed: ["objects 1 to 5 of 7", "objects 6 to 7 of 7", "PHOTOS AND VIDEOS"],
  spreadsheet: ["Part 1 of 4", "Part 4 of 4", "columns 19 to 25 of 25", "photos and videos, a column per media field"],
  groups: ["FIELDS · PART 1 OF 4", "PHOTOS AND VIDEOS"],
  technical: ["COLUMNS TIME TO FIELD 8 · BLOCK 1 OF 3", "MEDIA BLOCK"],
  "photo-log": ["P001", "W001", " · photo and video log", "Front, 2 of 3"],
  "by-field": ["Fronts · 3", "one section per media field"],
  form: ["FRONT · 3", "FRONT · NONE", "FIELD 23"],
  dossier: ["FIELDS", "FRONT · 3", "1. Plots · POINT"],
  "master-and-detail": ["the master table, then each object in full", "Front 2/3"],
  datasheet: ["one datasheet per object", "FIELD 23"],
  magazine: ["lead: Front 1/3", "FIELD 5", "Field 6"],
  checklist: ["a checklist per object", "FRONT (3)"],
  strips: ["one strip per object: key panel, attributes, media rail", "CAPTURED", "FRONT · 3"],
  "table-and-strip": ["objects 1 to 7 of 7", "MORE FIELDS, PART 1", "#1 · Front 2/3"],
  diary: ["The day, in order", "Field 1 of 7", "IMG_1_0.jpg"],
  booklet: ["Contents", "Summary", "Each object has a page of its own.", "#7 Field 1 of 7"],
  map: ["where they are, then each one", "2 objects · north up", " · schematic"],
};

describe("report styles", () => {
  it("has a check for every style shipped", () => {
    expect(availableStyles().map((s) => s.id).sort()).toEqual(Object.keys(EXPECTED).sort());
  });
  for (const style of availableStyles()) {
    it(`${style.id}: the summary first, then its own texts, every page numbered`, async () => {
      const { text, pages } = await pdfText(style.id);
      expect(text).toContain(`Survey report · ${style.name} · generated`);
      for (const want of EXPECTED[style.id]) {
        if (typeof want === "string") expect(text).toContain(want);
        else expect(text).toMatch(want);
      }
      expect(text).toContain(`page ${pages} of ${pages}`);
    }, 60000);
  }
});

const LOOSE_INFO: BackupInfo = { ...INFO, id: "loose", layers: [] };
const looseSource: ReportSource = {
  ...source,
  listMedia: async () => [1, 2].map((fid) => ({ ...photo("photos", fid, 0), field: null, field_label: null, label: `Loose ${fid}` })),
};

describe("report styles on a survey of loose photos only", () => {
  for (const style of availableStyles()) {
    it(`${style.id}: the summary, then the loose items`, async () => {
      const { text } = await pdfText(style.id, LOOSE_INFO, looseSource);
      expect(text).toContain("no layers - an unlayered survey");
      if (style.id === "diary") expect(text).toMatch(/The day, in order[\s\S]*Loose 1[\s\S]*Loose 2/);
      else expect(text).toContain("1. Photos and videos not held by an object");
      if (style.id === "booklet") expect(text).toMatch(/Contents\s+Summary\s+3\s+1\. Photos and videos not held by an object\s+4/);
    }, 60000);
  }
});

