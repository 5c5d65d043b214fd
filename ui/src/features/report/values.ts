// The texts a report writes for values: field values, dates and times,
// positions, media counts and tags, sizes, durations, the file name, and who
// surveyed. No PDF writer and no DOM here.

import type { MediaItem } from "../../backend";
import { formatSize } from "../../lib/format";
import { FORM_MARKERS, isIdLike, SYSTEM_COLUMNS } from "../../lib/objectRules";

export interface ReportField {
  column: string;
  label: string;
  kind: string;
}

const counts = new Intl.NumberFormat(undefined);
export const countText = (n: number) => counts.format(n);

const TRUE = new Set<unknown>([true, 1, "1", "true"]);
const FALSE = new Set<unknown>([false, 0, "0", "false"]);

export const isTrue = (v: unknown) => TRUE.has(v);

const ISO = /^\d{4}-\d{2}-\d{2}T/;

// `toLocaleString` with options builds a new formatter on every call, which a
// report of thousands of objects pays for each date it writes; one formatter
// per style writes the same text.
function cachedFormat(options: Intl.DateTimeFormatOptions) {
  let f: Intl.DateTimeFormat | null = null;
  return (d: Date) => (f ??= new Intl.DateTimeFormat(undefined, options)).format(d);
}
const shortDateTime = cachedFormat({ dateStyle: "short", timeStyle: "short" });
const mediumDateTime = cachedFormat({ dateStyle: "medium", timeStyle: "short" });
const dayMonth = cachedFormat({ day: "numeric", month: "short" });

/** A date-time text as the local short date and time; other texts unchanged. */
export function dateTimeText(v: unknown): string {
  if (v == null) return "";
  if (typeof v !== "string") return String(v);
  if (!ISO.test(v)) return v;
  const d = new Date(v);
  if (Number.isNaN(d.getTime())) return v;
  return shortDateTime(d);
}

const two = (n: number) => String(n).padStart(2, "0");

export function timeOfDay(v: unknown): string {
  if (typeof v !== "string" || !ISO.test(v)) return "";
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? "" : `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function dayText(v: unknown): string {
  if (typeof v !== "string" || !ISO.test(v)) return "";
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? "" : dayMonth(d);
}

/** A field value as the report writes it. */
export function valueText(v: unknown, kind = "text"): string {
  if (v == null || Array.isArray(v)) return "";
  if (kind === "checkbox" || typeof v === "boolean") {
    if (TRUE.has(v)) return "Yes";
    if (FALSE.has(v)) return "No";
    return String(v);
  }
  if (kind === "rating") return `${v}/5`;
  if (typeof v === "number") return Number.isInteger(v) ? String(v) : String(Math.round(v * 1000) / 1000);
  if (kind === "date" || kind === "datetime" || kind === "time") return dateTimeText(v);
  return typeof v === "object" ? JSON.stringify(v) : String(v);
}

export function positionText(p: readonly [number, number] | null | undefined): string {
  return p ? `${p[1].toFixed(5)}, ${p[0].toFixed(5)}` : "";
}

export function mediaCountText(items: readonly Pick<MediaItem, "kind">[]): string {
  const photos = items.filter((m) => m.kind === "photo").length;
  const videos = items.length - photos;
  const parts = [];
  if (photos) parts.push(`${countText(photos)} ${photos === 1 ? "photo" : "photos"}`);
  if (videos) parts.push(`${countText(videos)} ${videos === 1 ? "video" : "videos"}`);
  return parts.length ? parts.join(", ") : "-";
}

/** "<field label> <seq>/<count>", the count over the object's items of the same field. */
export function mediaTag(item: MediaItem, objectItems: readonly MediaItem[]): string {
  const label = item.field_label || (item.kind === "video" ? "Video" : "Photo");
  const count = objectItems.filter((m) => m.field === item.field).length;
  return `${label} ${item.seq}/${count}`;
}

export const sizeText = (bytes: number) => formatSize(bytes);

export function durationText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

/** Start to end, never negative; "-" when either is missing or not a time. */
export function spanText(start: unknown, end: unknown): string {
  const a = typeof start === "string" ? Date.parse(start) : NaN;
  const b = typeof end === "string" ? Date.parse(end) : NaN;
  if (Number.isNaN(a) || Number.isNaN(b)) return "-";
  const s = Math.max(0, Math.round((b - a) / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h} h ${m} min` : `${m} min`;
}

/** The session title's letters and digits (any script) joined by "-", then the style. */
export function reportFileName(title: string | null | undefined, style: string): string {
  const base = (title || "survey")
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  const cut = [...base].slice(0, 60).join("").replace(/-+$/, "");
  return `${cut || "survey"}-${style}.pdf`;
}

export function archiveSurveyor(name: string | null | undefined): string | null {
  const n = (name ?? "").trim();
  return !n || /^unknown/i.test(n) || isIdLike(n) || n.includes(",") ? null : n;
}

function listText(names: readonly string[]): string {
  const head = names.slice(0, 6).join(", ");
  return names.length > 6 ? `${head} and ${names.length - 6} more` : head;
}

/** Surveyors (once per name, any letter case) and phones; "-" when neither. */
export function whoText(surveyors: readonly string[], phones: readonly string[], fallbackSurveyor: string | null, fallbackPhone: string | null): string {
  const seen = new Set<string>();
  const people = surveyors.filter((s) => !seen.has(s.toLowerCase()) && seen.add(s.toLowerCase()));
  const uniquePhones = [...new Set(phones)];
  const a = people.length ? listText(people) : fallbackSurveyor && !isIdLike(fallbackSurveyor) ? fallbackSurveyor : "";
  const b = uniquePhones.length ? listText(uniquePhones) : fallbackPhone ?? "";
  return [a, b].filter(Boolean).join(" · ") || "-";
}

/** A title for an object: the label column's non-blank text, else "Object <fid>". */
export function objectTitle(row: Record<string, unknown>, labelColumn: string | null, fid: number): string {
  const v = labelColumn ? row[labelColumn] : null;
  return typeof v === "string" && v.trim() ? v : `Object ${fid}`;
}

/** The mean of every coordinate pair of a GeoJSON geometry. */
export function meanPosition(geometry: unknown): [number, number] | null {
  let sx = 0, sy = 0, n = 0;
  const walk = (c: unknown) => {
    if (!Array.isArray(c)) return;
    if (c.length >= 2 && typeof c[0] === "number" && typeof c[1] === "number") {
      if (Number.isFinite(c[0]) && Number.isFinite(c[1])) {
        sx += c[0];
        sy += c[1];
        n++;
      }
      return;
    }
    for (const x of c) walk(x);
  };
  const visit = (g: unknown) => {
    if (!g || typeof g !== "object") return;
    const o = g as { type?: string; coordinates?: unknown; geometries?: unknown[] };
    if (o.type === "GeometryCollection") for (const m of o.geometries ?? []) visit(m);
    else walk(o.coordinates);
  };
  visit(geometry);
  return n ? [sx / n, sy / n] : null;
}

/** Progress that never goes back: the largest fraction so far wins. */
export function forwardProgress(report: (message: string, fraction: number) => void) {
  let best = 0;
  return (message: string, fraction: number) => {
    best = Math.max(best, Math.min(1, fraction));
    report(message, best);
  };
}

export { SYSTEM_COLUMNS, FORM_MARKERS };

export const isFormLayer = (declared: number, columns: readonly string[]) =>
  declared > 0 || FORM_MARKERS.filter((m) => columns.includes(m)).length >= 2;

export const METADATA_ORDER = ["__surveyor", "__staff", "__phone", "__captured", "__edited", "__delivered", "__accuracy"] as const;
export const METADATA_LABELS: Record<(typeof METADATA_ORDER)[number], string> = {
  __surveyor: "Surveyor", __staff: "Staff number", __phone: "Phone", __captured: "Captured",
  __edited: "Last edited", __delivered: "Delivered", __accuracy: "Accuracy",
};

const asText = (v: unknown) => (typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : "");
const whenMs = (v: string) => (v ? Date.parse(v) : NaN);
const medium = (v: string) => {
  const ms = whenMs(v);
  return Number.isNaN(ms) ? "" : mediumDateTime(new Date(ms));
};

/** The readable rows made from an object's system columns. */
export function metadataRows(
  p: Record<string, unknown>,
  o: { phone: string | null; surveyor: string | null; captured: boolean; declared: ReadonlySet<string> },
): { key: (typeof METADATA_ORDER)[number]; label: string; value: string }[] {
  const get = (c: string) => (o.declared.has(c) ? "" : asText(p[c]));
  const noDevice = !("device_id" in p);
  const rows: { key: (typeof METADATA_ORDER)[number]; value: string }[] = [];
  const surveyor = get("surveyor") || get("surveyor_name") || (noDevice ? o.surveyor ?? "" : "");
  if (surveyor && !isIdLike(surveyor)) rows.push({ key: "__surveyor", value: surveyor });
  const staff = get("surveyor_ref");
  if (staff && !isIdLike(staff)) rows.push({ key: "__staff", value: staff });
  const phone = get("phone_model") || (noDevice ? o.phone ?? "" : "");
  if (phone && !isIdLike(phone)) rows.push({ key: "__phone", value: phone });
  const capturedText = get("captured_at") || get("created_at");
  if (o.captured && medium(capturedText)) rows.push({ key: "__captured", value: medium(capturedText) });
  const edited = get("edited_at");
  if (medium(edited)) {
    const delivered = get("delivered_at");
    const source = get("edited_source");
    const delivery = source !== "desk" && Math.abs(whenMs(edited) - whenMs(delivered)) <= 120_000;
    const capMs = whenMs(capturedText);
    const far = Number.isNaN(capMs) || Math.abs(whenMs(edited) - capMs) > 60_000;
    if (!delivery && far) {
      const by = get("edited_by");
      const parts = [medium(edited)];
      if (by && !isIdLike(by) && by !== surveyor) parts.push(`by ${by}`);
      if (source === "desk") parts.push("on the desk");
      rows.push({ key: "__edited", value: parts.join(" ") });
    }
  }
  const delivered = medium(get("delivered_at"));
  if (delivered) rows.push({ key: "__delivered", value: delivered });
  const acc = get("accuracy");
  const n = acc ? Number(acc) : NaN;
  if (Number.isFinite(n)) rows.push({ key: "__accuracy", value: `${n < 10 ? n.toFixed(1) : Math.round(n)} m` });
  return rows.map((r) => ({ ...r, label: METADATA_LABELS[r.key] }));
}
