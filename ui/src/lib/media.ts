// Media of survey objects: which paths are files of the export, the label
// of an item, and thumbnails that may only ever be a base64 JPEG.

import type { MediaItem } from "../backend";

const FILE_PREFIXES = ["photos/", "photos_original/", "videos/"];

/** A path is a file of the export only under the media folders and with no empty, "." or ".." part. */
export function isMediaFile(path: string | null | undefined): path is string {
  if (!path || !FILE_PREFIXES.some((p) => path.startsWith(p))) return false;
  return path.split("/").every((seg) => seg !== "" && seg !== "." && seg !== "..");
}

/** A thumbnail as an image source, or null when it is not plain base64. */
export function thumbSrc(b64: string | null | undefined): string | null {
  if (!b64) return null;
  const t = b64.replace(/\s+/g, "");
  if (!t || t.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(t)) return null;
  return `data:image/jpeg;base64,${t}`;
}

/**
 * The id a file's address is read under: a merged survey's files lie in the
 * folder of the archive they came from (`qv_source`), beside the GeoPackage.
 */
export const mediaRoot = (id: string, source?: string | null) => (source ? `${id}/${encodeURIComponent(source)}` : id);

export const fileNameOf = (path: string) => path.split("/").filter(Boolean).pop() ?? path;

export function mediaLabel(m: Pick<MediaItem, "field" | "field_label" | "label" | "fid" | "seq" | "path" | "text">): string {
  if (m.field) {
    const base = `${m.label || `#${m.fid}`} · ${m.field_label || m.field}`;
    return m.seq > 0 ? `${base} ${m.seq + 1}` : base;
  }
  return m.label || (m.path ? fileNameOf(m.path) : "") || m.text || `#${m.fid}`;
}

/** What a photo without a file shows. */
export function missingText(m: Pick<MediaItem, "text">): string {
  return m.text ? `${m.text} — the file is not in this export.` : "The file is not in this export.";
}

/** A video above this size plays from the route by byte ranges instead of from memory. */
export const WHOLE_VIDEO_LIMIT = 256 * 1024 * 1024;

/** The original of a watermarked photo, when the archive lists one under photos_original/. */
export function originalOf(path: string | null, files: { path: string }[] | null): string | null {
  if (!path || !files || !path.startsWith("photos/")) return null;
  const candidate = `photos_original/${fileNameOf(path)}`;
  return files.some((f) => f.path === candidate) ? candidate : null;
}

const hasFilePrefix = (v: string) => FILE_PREFIXES.some((p) => v.startsWith(p));
const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A list value: an array, or a text holding a JSON array. */
function listOf(v: unknown): unknown[] | null {
  if (Array.isArray(v)) return v;
  if (typeof v !== "string" || !v.trim().startsWith("[")) return null;
  try {
    const parsed = JSON.parse(v) as unknown;
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

export interface MediaObject {
  source: string;
  table: string;
  fid: number;
  /** The object's title, when it has one. */
  label: string | null;
  properties: Record<string, unknown>;
  lon: number | null;
  lat: number | null;
}

export interface MediaLayer {
  table: string;
  display_name?: string | null;
  media_fields: readonly { id: string; label: string; kind: "photo" | "video"; column: string; thumb_column: string | null; items_column: string | null }[];
}

/**
 * The photos and videos an object holds, built from its row: each media
 * field's list of items (else the field's own value), then for the photos and
 * videos tables the row's file. A value outside the media folders is the name
 * of a file the phone recorded but the export does not hold: kept as text.
 */
export function objectMedia(o: MediaObject, layer: MediaLayer): MediaItem[] {
  const p = o.properties;
  const base = {
    source: o.source, table: o.table, fid: o.fid,
    layer_name: layer.display_name || layer.table,
    label: o.label, description: text(p.description), tags: text(p.tags),
    captured_at: text(p.created_at) ?? text(p.captured_at) ?? text(p.recorded_at),
    heading: num(p.heading), duration: num(p.duration), file_size: num(p.file_size),
    lon: o.lon ?? 0, lat: o.lat ?? 0,
  };
  const item = (kind: "photo" | "video", field: MediaLayer["media_fields"][number] | null, value: string, seq: number, thumb: unknown): MediaItem => ({
    ...base, kind, field: field?.id ?? null, field_label: field ? field.label || null : null, seq,
    path: hasFilePrefix(value) ? value : null, text: value && !hasFilePrefix(value) ? value : null,
    thumbnail_base64: text(thumb),
  });
  const out: MediaItem[] = [];
  for (const f of layer.media_fields) {
    const list = f.items_column ? listOf(p[f.items_column]) : null;
    if (list && list.length) {
      for (const entry of list) {
        const e = entry && typeof entry === "object" ? (entry as Record<string, unknown>) : {};
        const seq = typeof e.seq === "number" && Number.isInteger(e.seq) && e.seq >= 0 ? e.seq : 0;
        out.push(item(f.kind, f, text(e.path) ?? "", seq, e.thumb));
      }
      continue;
    }
    const own = text(p[f.column]);
    if (own && own.trim()) out.push(item(f.kind, f, own, 0, f.thumb_column ? p[f.thumb_column] : null));
  }
  const loose = o.table === "photos" ? text(p.photo_path) : o.table === "videos" ? text(p.video_path) : null;
  if (loose) out.push(item(o.table === "photos" ? "photo" : "video", null, loose, 0, p.thumbnail_base64));
  return out;
}

/** The object's media by field, in the order the fields first appear. */
export function mediaByField(items: readonly MediaItem[]): { field: string | null; items: { item: MediaItem; index: number }[] }[] {
  const groups: { field: string | null; items: { item: MediaItem; index: number }[] }[] = [];
  items.forEach((item, index) => {
    let g = groups.find((x) => x.field === item.field);
    if (!g) groups.push((g = { field: item.field, items: [] }));
    g.items.push({ item, index });
  });
  return groups;
}

/** Seconds as m:ss, or h:mm:ss from an hour on; null when unknown. */
export function durationText(seconds: number | null | undefined): string | null {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return null;
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}
