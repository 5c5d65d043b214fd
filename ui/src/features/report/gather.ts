// Gathers one survey into the record every report style lays out: media with
// thumbnails, the report layers with their fields, objects, positions and
// metadata rows, the track line and who surveyed. The back end is reached
// through `ReportSource` so the rules run without a browser.

import type { BackupInfo, Feature, LayerInfo, MediaItem, RowPage, RowQuery } from "../../backend";
import type { BasemapPicture } from "./layout";
import {
  archiveSurveyor, durationText, isFormLayer, meanPosition, METADATA_LABELS, METADATA_ORDER,
  metadataRows, objectTitle, SYSTEM_COLUMNS, whoText, type ReportField,
} from "./values";
import { archivePhone, isIdLike } from "../../lib/objectRules";

export interface ReportSource {
  listMedia(id: string): Promise<MediaItem[]>;
  queryRows(id: string, table: string, query: RowQuery): Promise<RowPage>;
  getRow(id: string, table: string, fid: number): Promise<Feature>;
  /** Renders missing thumbnails (four at a time); absent where there is no page to draw on. */
  renderThumbnails?(items: MediaItem[], all: boolean, progress: (done: number) => void): Promise<void>;
}

export type Progress = (message: string, fraction: number) => void;

export interface ReportObject {
  fid: number;
  title: string;
  when: string | null;
  position: [number, number] | null;
  geometry: unknown;
  values: Record<string, unknown>;
  media: MediaItem[];
}

export interface ReportLayer {
  layer: LayerInfo;
  fields: ReportField[];
  timeColumn: string | null;
  objects: ReportObject[];
}

export interface ReportData {
  summary: BackupInfo;
  layers: ReportLayer[];
  loose: MediaItem[];
  mediaByObject: Map<string, MediaItem[]>;
  trackLine: string;
  gpsPoints: number | null;
  basemaps: Map<string, BasemapPicture>;
  who: string;
}

export const TIME_COLUMNS = ["created_at", "captured_at", "recorded_at", "timestamp", "start_time"];
const NOT_REPORTED = new Set(["ketlo_survey_layers", "kantorive_survey_layers", "gps_track_line", "photos", "videos"]);
export const MAX_POSITIONS = 1500;
const PAGE = 1000;

export const displayName = (l: LayerInfo) => l.display_name || l.table;
const cmpPlain = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The survey layers a report lists, in report order. */
export function reportLayers(info: BackupInfo, includeGpsFixes: boolean): LayerInfo[] {
  const eligible = info.layers.filter(
    (l) =>
      l.source === "survey" && !l.parent_table && !NOT_REPORTED.has(l.table) &&
      (l.geometry_column || l.data_type === "features") && (l.table !== "gps_points" || includeGpsFixes),
  );
  const rank = (l: LayerInfo) => (l.fields.length > 0 ? 0 : l.table.startsWith("feature_") ? 1 : 2);
  return eligible.sort((a, b) => rank(a) - rank(b) || a.table.localeCompare(b.table));
}

/** The fields a layer's report shows, in display order. */
export function reportFields(layer: LayerInfo, columns: readonly string[], timeColumn: string | null, rows: readonly Record<string, unknown>[]): ReportField[] {
  const excluded = new Set<string>(["thumbnail_base64", "custom_attributes", "photo_path", "video_path", layer.fid_column]);
  if (layer.geometry_column) excluded.add(layer.geometry_column);
  if (timeColumn) excluded.add(timeColumn);
  for (const m of layer.media_fields) for (const c of [m.column, m.thumb_column, m.count_column, m.items_column]) if (c) excluded.add(c);
  const mediaIds = new Set(layer.media_fields.map((m) => m.id));
  const declared = layer.fields.filter((f) => f.kind !== "photo" && f.kind !== "video" && !mediaIds.has(f.id));
  const out: ReportField[] = declared
    .filter((f) => columns.includes(f.column) && !excluded.has(f.column))
    .map((f) => ({ column: f.column, label: f.label || f.column, kind: f.kind }));
  const declaredColumns = new Set(layer.fields.map((f) => f.column));
  const form = isFormLayer(layer.fields.length, columns);
  for (const c of columns) {
    if (excluded.has(c) || declaredColumns.has(c) || /_(thumb|items|count)$/.test(c)) continue;
    if (form) {
      if (SYSTEM_COLUMNS.has(c)) continue;
      const values = rows.map((r) => r[c]);
      if (values.every((v) => v == null || v === "" || isIdLike(v))) continue;
    }
    out.push({ column: c, label: c === "name" ? "Name" : c === "description" ? "Description" : c, kind: "text" });
  }
  return out;
}

function mediaKey(item: Pick<MediaItem, "table" | "fid">) {
  return `${item.table}/${item.fid}`;
}

/** Groups media by object (in media-field order) and sorts the loose items by time. */
export function groupMedia(items: MediaItem[], layers: readonly LayerInfo[]) {
  const byObject = new Map<string, MediaItem[]>();
  const loose: MediaItem[] = [];
  for (const m of items) {
    if (m.field) {
      const k = mediaKey(m);
      const list = byObject.get(k);
      if (list) list.push(m);
      else byObject.set(k, [m]);
    } else loose.push(m);
  }
  const order = new Map(layers.map((l) => [l.table, l.media_fields.map((f) => f.id)]));
  for (const list of byObject.values()) {
    list.sort((a, b) => {
      const fields = order.get(a.table) ?? [];
      const pa = fields.indexOf(a.field ?? ""), pb = fields.indexOf(b.field ?? "");
      return (pa < 0 ? 999 : pa) - (pb < 0 ? 999 : pb) || cmpPlain(a.field ?? "", b.field ?? "") || a.seq - b.seq;
    });
  }
  loose.sort((a, b) => cmpPlain(a.captured_at ?? "", b.captured_at ?? "") || a.fid - b.fid);
  return { byObject, loose };
}

async function readAllRows(src: ReportSource, id: string, table: string, sortColumn: string | null) {
  const rows: Record<string, unknown>[] = [];
  let columns: string[];
  for (let page = 0; ; page++) {
    const q: RowQuery = { page, page_size: PAGE, ...(sortColumn ? { sort_column: sortColumn, sort_desc: false } : {}) };
    const got = await src.queryRows(id, table, q);
    columns = got.columns;
    rows.push(...got.rows);
    if (got.rows.length === 0 || rows.length >= got.total) break;
  }
  return { rows, columns };
}

async function trackLineText(src: ReportSource, info: BackupInfo): Promise<string> {
  if (!info.layers.some((l) => l.source === "survey" && l.table === "gps_track_line")) return "-";
  try {
    const page = await src.queryRows(info.id, "gps_track_line", { page: 0, page_size: 1 });
    const r = page.rows[0] ?? {};
    const num = (k: string) => (typeof r[k] === "number" && Number.isFinite(r[k]) ? (r[k] as number) : null);
    const parts: string[] = [];
    const m = num("total_distance_meters");
    if (m !== null) parts.push(`${(m / 1000).toFixed(2)} km`);
    const n = num("point_count");
    if (n !== null) parts.push(`${n} fixes`);
    const d = num("duration_seconds");
    if (d !== null) parts.push(durationText(d));
    return parts.length ? parts.join(" · ") : "recorded";
  } catch {
    return "recorded";
  }
}

export async function gatherReport(src: ReportSource, info: BackupInfo, includeGpsFixes: boolean, progress: Progress): Promise<ReportData> {
  progress("Reading photos and videos…", 0.02);
  const media = (await src.listMedia(info.id)).map((m) => ({ ...m, seq: m.seq + 1 }));
  if (src.renderThumbnails) {
    const n = media.length;
    await src.renderThumbnails(media, n <= 400, (done) => {
      if (done % 4 === 0 || done === n) progress(`Reading photos and videos (${done} of ${n})…`, 0.02 + (0.12 * done) / Math.max(1, n));
    });
  }
  const { byObject, loose } = groupMedia(media, info.layers);

  const phone = archivePhone(info.device);
  const surveyor = archiveSurveyor(info.surveyor_name);
  const surveyors: string[] = [];
  const phones: string[] = [];
  const chosen = reportLayers(info, includeGpsFixes);
  const layers: ReportLayer[] = [];
  // Objects of the layers gathered so far, located or not: the position budget
  // is spent in report order, so a layer after one that did not fit gets none.
  let before = 0;
  for (const [k, layer] of chosen.entries()) {
    const name = displayName(layer);
    progress(`Reading ${name}…`, 0.15 + (0.25 * k) / chosen.length);
    const timeColumn = TIME_COLUMNS.find((c) => layer.columns.includes(c)) ?? null;
    const { rows, columns } = await readAllRows(src, info.id, layer.table, timeColumn);
    const fields = reportFields(layer, columns, timeColumn, rows);
    const fidColumn = layer.fid_column || "fid";
    const objects: ReportObject[] = rows.map((row) => {
      const fid = Number(row[fidColumn] ?? row.fid);
      const when = timeColumn && typeof row[timeColumn] === "string" ? (row[timeColumn] as string) : null;
      return { fid, title: objectTitle(row, layer.label_column, fid), when, position: null, geometry: null, values: { ...row }, media: byObject.get(`${layer.table}/${fid}`) ?? [] };
    });
    // One row read per object: only while the report stays within its budget.
    const locate = !!layer.geometry_column && layer.table !== "gps_points" && before + objects.length <= MAX_POSITIONS;
    before += objects.length;
    if (locate) {
      for (const [i, o] of objects.entries()) {
        if (i % 50 === 0) progress(`Locating ${name} (${i + 1} of ${objects.length})…`, 0.15 + (0.25 * (k + i / objects.length)) / chosen.length);
        try {
          const f = await src.getRow(info.id, layer.table, o.fid);
          o.geometry = f.geometry;
          o.position = meanPosition(f.geometry);
        } catch {
          // A row that cannot be read keeps no position.
        }
      }
    }
    for (const o of objects) for (const m of o.media) if (!m.captured_at) m.captured_at = o.when;
    if (isFormLayer(layer.fields.length, columns)) {
      const declared = new Set(layer.fields.map((f) => f.column));
      const keys = new Set<string>();
      for (const o of objects) {
        for (const r of metadataRows(o.values, { phone, surveyor, captured: true, declared })) {
          o.values[r.key] = r.value;
          keys.add(r.key);
          if (r.key === "__surveyor") surveyors.push(r.value);
          if (r.key === "__phone") phones.push(r.value);
        }
      }
      for (const key of METADATA_ORDER) if (keys.has(key)) fields.push({ column: key, label: METADATA_LABELS[key], kind: "text" });
    }
    layers.push({ layer, fields, timeColumn, objects });
  }
  const gps = info.layers.find((l) => l.source === "survey" && l.table === "gps_points");
  return {
    summary: info,
    layers,
    loose,
    mediaByObject: byObject,
    trackLine: await trackLineText(src, info),
    gpsPoints: gps ? gps.feature_count : null,
    basemaps: new Map(),
    who: whoText(surveyors, phones, info.surveyor_name, phone),
  };
}

