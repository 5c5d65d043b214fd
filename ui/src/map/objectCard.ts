// What the hover card of an object shows: title, subtitle, description and
// at most 14 rows, then the location of a point.

import type { LayerInfo } from "../backend";
import { archivePhone, attributeShown, cardValue, FORM_MARKERS, metadataRows } from "../lib/objectRules";

export interface CardTarget {
  source: string;
  table: string;
  fid: number;
  properties: Record<string, unknown>;
  lonLat: [number, number] | null;
}

export interface CardModel {
  title: string;
  subtitle: string;
  description: string | null;
  rows: [string, string][];
  location: string | null;
  pictures: number;
}

const LEFT_OUT = new Set([
  "description", "fid", "id", "photo_path", "video_path", "thumbnail_base64", "custom_attributes", "attributes",
  "created_at", "updated_at", "session_id", "layer_id", "geometry",
]);

const nonBlank = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : null);

export function cardModel(
  target: CardTarget,
  layer: LayerInfo | null,
  opts: { fileName?: string | null; vector?: boolean; device?: string | null; fetched?: Record<string, unknown> | null },
): CardModel {
  const props = { ...target.properties, ...(opts.fetched ?? {}) };
  const fields = layer?.fields ?? [];
  const declared = new Set(fields.map((f) => f.column));
  const form = opts.vector
    ? FORM_MARKERS.filter((m) => m in props).length >= 2
    : (target.source === "survey" && fields.length > 0) || FORM_MARKERS.filter((m) => m in props).length >= 2;
  const titleColumn = layer?.label_column ?? (typeof props.name === "string" ? "name" : typeof props.title === "string" ? "title" : null);
  const title = (titleColumn && nonBlank(props[titleColumn])) || `#${target.fid}`;
  const geom = (layer?.geometry_type ?? "").toLowerCase().replace("multi", "");
  let subtitle = `${layer?.display_name || target.table}${geom ? ` · ${geom}` : ""}`;
  if (opts.vector && opts.fileName) subtitle += ` · ${opts.fileName}`;
  else if (!opts.vector && target.source !== "survey") subtitle += ` · ${target.source}`;
  const d = nonBlank(props.description);
  const description = d ? (d.length > 240 ? d.slice(0, 239) + "…" : d) : null;

  const side = new Set<string>();
  let pictures = 0;
  for (const m of layer?.media_fields ?? []) {
    for (const c of [m.column, m.thumb_column, m.count_column, m.items_column]) if (c) side.add(c);
    const n = m.count_column ? Number(props[m.count_column]) : Number.NaN;
    if (Number.isFinite(n)) pictures += n;
  }
  const skip = (column: string, value: unknown) =>
    column === titleColumn || LEFT_OUT.has(column) || side.has(column) || value === null || value === undefined || value === ""
    || typeof value === "object" || (form && !attributeShown(column, value, declared));
  const rows: [string, string][] = [];
  if (fields.length) {
    for (const f of fields) {
      if (f.kind === "photo" || f.kind === "video" || skip(f.column, props[f.column])) continue;
      rows.push([f.label || f.column, cardValue(f.column, props[f.column])]);
    }
    for (const [k, v] of Object.entries(props)) {
      if (k.startsWith("attr.") && !skip(k, v)) rows.push([k.slice(5), cardValue(k, v)]);
    }
  } else {
    for (const [k, v] of Object.entries(props)) if (!skip(k, v)) rows.push([k.replace(/^attr\./, ""), cardValue(k, v)]);
  }
  if (form) {
    for (const r of metadataRows(props, { archivePhone: archivePhone(opts.device), declared })) {
      if (r.key === "__surveyor" || r.key === "__phone") rows.push([r.label, r.value]);
    }
  }
  const ll = target.lonLat;
  return {
    title, subtitle, description, rows: rows.slice(0, 14), pictures,
    location: ll ? `${ll[1].toFixed(5)}, ${ll[0].toFixed(5)}` : null,
  };
}

/** Placement: 16 px right of the pointer (or left when it would leave the map), above it near the bottom. */
export function cardPlacement(x: number, y: number, mapW: number, mapH: number, cardH: number): { left: number; top: number } {
  const W = 340;
  let left = x + 16;
  if (left + W > mapW) left = Math.max(4, x - 16 - W);
  let top = Math.max(4, Math.min(y + 12, mapH - 44));
  if (mapH - top < 260) top = Math.max(4, top - cardH - 24);
  return { left, top };
}
