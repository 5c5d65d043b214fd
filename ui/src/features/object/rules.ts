// The object panel's rules: hits grouped by layer, navigation, the position
// line, and which attributes show, plain or structured. No DOM.

import type { IdentifyHit, LayerInfo } from "../../backend";
import { mediaRoot } from "../../lib/media";
import { FORM_MARKERS, isIdLike, SYSTEM_COLUMNS, valueText } from "../../lib/objectRules";

export interface HitLayer {
  key: string;
  sessionId: string;
  table: string;
  layer: LayerInfo;
}

export interface HitGroup<L extends HitLayer = HitLayer> {
  key: string;
  entry: L;
  hits: IdentifyHit[];
}

/** One group per layer that has hits, in the layers' order; hits keep their order. */
export function groupHits<L extends HitLayer>(hits: readonly IdentifyHit[], layers: readonly L[]): HitGroup<L>[] {
  return layers
    .map((entry) => ({ key: entry.key, entry, hits: hits.filter((h) => h.source === entry.sessionId && h.table === entry.table) }))
    .filter((g) => g.hits.length > 0);
}

/** The group shown first: the first hit's, else the first. */
export function firstGroup(groups: readonly HitGroup[], hits: readonly IdentifyHit[]): string | null {
  const h = hits[0];
  const g = h ? groups.find((x) => x.entry.sessionId === h.source && x.entry.table === h.table) : undefined;
  return (g ?? groups[0])?.key ?? null;
}

export const wrap = (i: number, n: number) => (n <= 0 ? 0 : ((i % n) + n) % n);

const RANKS = ["Point", "Line", "Polygon"];

export function positionLine(h: Pick<IdentifyHit, "geometry_rank" | "fid" | "distance_m">): string {
  const where = h.distance_m > 0 ? ` · ${h.distance_m.toFixed(1)} m from the click` : " · under the click";
  return `${RANKS[h.geometry_rank] ?? "Object"} · fid ${h.fid}${where}`;
}

/**
 * Where a hit's photos and videos are served from, as the archive id of a
 * media address: a merged survey keeps each archive's files in the media
 * folder beside it, in the folder its objects name in `qv_source`. Null for
 * a vector file without one, whose media only their thumbnails stand for.
 */
export function mediaRootOf(hit: Pick<IdentifyHit, "source" | "properties">, withMedia: ReadonlySet<string>): string | null {
  const from = hit.properties.qv_source;
  if (!withMedia.has(hit.source) || typeof from !== "string" || from === "") return null;
  return mediaRoot(hit.source, from);
}

export const layerName = (l: Pick<LayerInfo, "display_name" | "identifier" | "table">) => l.display_name || l.identifier || l.table;

export { isIdLike };

export function surveyLike(layer: Pick<LayerInfo, "fields" | "columns">): boolean {
  return layer.fields.length > 0 || FORM_MARKERS.filter((m) => layer.columns.includes(m)).length >= 2;
}

function mediaSideColumns(layer: Pick<LayerInfo, "media_fields">): Set<string> {
  const out = new Set<string>();
  for (const m of layer.media_fields) for (const c of [m.column, m.thumb_column, m.count_column, m.items_column]) if (c) out.add(c);
  return out;
}

/** A list, or a text that is a JSON object or list. */
export function structured(v: unknown): unknown[] | Record<string, unknown> | null {
  if (Array.isArray(v)) return v;
  if (typeof v !== "string") return null;
  const t = v.trim();
  if (t.length < 2 || !(t.startsWith("[") || t.startsWith("{"))) return null;
  try {
    const parsed = JSON.parse(t) as unknown;
    return parsed && typeof parsed === "object" ? (parsed as unknown[] | Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export interface PlainAttribute {
  column: string;
  label: string;
  value: string;
  numeric: boolean;
}

export type Section =
  | { kind: "table"; label: string; count: number; columns: string[]; thumbs: boolean; rows: Record<string, unknown>[] }
  | { kind: "chips"; label: string; count: number; items: string[] }
  | { kind: "object"; label: string; entries: [string, unknown][] };

/** The attributes of a row as the panel shows them: plain ones in field order, structured ones as sections. */
export function attributes(properties: Record<string, unknown>, layer: Pick<LayerInfo, "fields" | "columns" | "media_fields">) {
  const declared = layer.fields.map((f) => f.column);
  const labelOf = (c: string) => layer.fields.find((f) => f.column === c)?.label || c;
  const side = mediaSideColumns(layer);
  const formLike = surveyLike(layer);
  const keys = Object.keys(properties);
  const order = [...declared.filter((c) => keys.includes(c)), ...keys.filter((k) => !declared.includes(k))];
  const plain: PlainAttribute[] = [];
  const sections: Section[] = [];
  for (const c of order) {
    const v = properties[c];
    if (v === null || v === undefined || v === "" || side.has(c)) continue;
    if (formLike && !declared.includes(c) && (SYSTEM_COLUMNS.has(c) || isIdLike(v))) continue;
    const s = structured(v);
    const label = labelOf(c);
    if (!s) {
      plain.push({ column: c, label, value: valueText(c, v), numeric: typeof v === "number" });
    } else if (Array.isArray(s)) {
      if (!s.length) continue;
      if (s.every((i) => i && typeof i === "object" && !Array.isArray(i))) {
        const rows = s as Record<string, unknown>[];
        const columns: string[] = [];
        for (const r of rows) for (const k of Object.keys(r)) if (k !== "thumb" && !columns.includes(k)) columns.push(k);
        sections.push({ kind: "table", label, count: rows.length, columns: columns.slice(0, 6), thumbs: rows.some((r) => typeof r.thumb === "string"), rows });
      } else {
        sections.push({ kind: "chips", label, count: s.length, items: s.map((i) => (i && typeof i === "object" ? JSON.stringify(i) : String(i))) });
      }
    } else {
      sections.push({ kind: "object", label, entries: Object.entries(s) });
    }
  }
  return { plain, sections };
}

/** A "path" value shows its last part; objects as JSON; numbers by the metric rule. */
export function cellValue(column: string, v: unknown): string {
  if (v === null || v === undefined) return "";
  if (column === "path" && typeof v === "string") return v.split("/").pop() ?? v;
  return valueText(column, v);
}

export const OBJECT_PANEL_WIDTH_KEY = "ostramere.object-panel.width";

export function clampPanelWidth(w: number): number {
  return Math.round(Math.min(800, Math.max(200, w)));
}
