// The rows the identify popup shows for one hit.

import type { IdentifyHit, LayerInfo } from "../backend";
import { archivePhone, attributeShown, FORM_MARKERS, metadataRows, valueText } from "../lib/objectRules";

export const KINDS = ["point", "line", "polygon"] as const;

export function hitName(h: Pick<IdentifyHit, "source" | "table">, layer: LayerInfo | null): string {
  const name = layer?.display_name || layer?.identifier || h.table;
  return h.source === "survey" ? name : `${h.source} / ${name}`;
}

export function hitLine(h: IdentifyHit, layer: LayerInfo | null): string {
  const d = h.distance_m > 0 ? ` · ${h.distance_m.toFixed(1)} m` : "";
  return `${hitName(h, layer)} · ${KINDS[h.geometry_rank] ?? "point"}${d}`;
}

export function isFormLayer(source: string, layer: LayerInfo | null): boolean {
  if (source !== "survey" || !layer) return false;
  return layer.fields.length > 0 || FORM_MARKERS.filter((m) => layer.columns.includes(m)).length >= 2;
}

/** Coordinates, attributes in declared order, then (form layers) metadata with Captured. */
export function hitRows(
  h: IdentifyHit, layer: LayerInfo | null, archiveCrs: { name: string | null } | null, device: string | null,
): [string, string][] {
  const rows: [string, string][] = [];
  if (h.lat !== null && h.lon !== null) rows.push(["WGS 84", `${h.lat.toFixed(6)}, ${h.lon.toFixed(6)}`]);
  if (layer && !layer.wgs84 && h.x !== null && h.y !== null) {
    const name = layer.crs_name || layer.crs_code || archiveCrs?.name || "file CRS";
    const digits = layer.crs_geographic ? 6 : 1;
    const unit = !layer.crs_geographic && layer.crs_units ? ` ${layer.crs_units}` : "";
    rows.push([name, `${h.x.toFixed(digits)}, ${h.y.toFixed(digits)}${unit}`]);
  }
  const form = isFormLayer(h.source, layer);
  const declared = new Set(layer?.fields.map((f) => f.column) ?? []);
  const side = new Set((layer?.media_fields ?? []).flatMap((m) => [m.column, m.thumb_column, m.count_column, m.items_column]));
  const order = [...(layer?.fields.map((f) => f.column) ?? []), ...Object.keys(h.properties).filter((k) => !declared.has(k))];
  for (const column of order) {
    const v = h.properties[column];
    if (v === null || v === undefined || v === "" || Array.isArray(v) || column === "photo_path" || column === "video_path" || side.has(column)) continue;
    if (form && !attributeShown(column, v, declared)) continue;
    const field = layer?.fields.find((f) => f.column === column);
    const label = field?.label || (column === "name" ? "Name" : column === "description" ? "Description" : column);
    rows.push([label, valueText(column, v)]);
  }
  if (form) {
    for (const r of metadataRows(h.properties, { archivePhone: archivePhone(device), captured: true, declared })) rows.push([r.label, r.value]);
  }
  return rows;
}

export function hitFoot(h: IdentifyHit): string {
  return `${KINDS[h.geometry_rank] ?? "point"} · fid ${h.fid}${h.distance_m > 0 ? ` · ${h.distance_m.toFixed(1)} m from click` : ""}`;
}

/**
 * Where the popup goes, in map pixels: 12 px right of and below the clicked
 * point, moved left to stay 8 px inside the map's right edge; when it would
 * reach past the map's bottom it goes above the point, and when there is no
 * room there either it sits on the bottom edge. It never covers what lies
 * around the map (the dock, the panels).
 */
export function popupPlace(x: number, y: number, mapW: number, mapH: number, width: number, height: number) {
  const left = Math.max(8, Math.min(x + 12, mapW - width - 8));
  const below = Math.max(8, y + 12);
  const above = y - 12 - height;
  const top = below + height <= mapH - 8 ? below : above >= 8 ? above : Math.max(8, mapH - 8 - height);
  return { left, top };
}
