// What the Info and Media tabs show of an archive: fact texts, the table
// catalogue rows, media groups and filters, and the checks that decide what
// of an archive's own text may become an address or a picture. No DOM.

import type { BackupInfo, CrsSummary, LayerInfo, MediaItem, TilesetInfo } from "../../backend";
import { formatCount } from "../../lib/format";

/** A local date and time; "-" when empty; the text itself when it does not parse. */
export function formatTime(text: string | null | undefined): string {
  if (!text) return "-";
  const t = Date.parse(text);
  return Number.isFinite(t) ? new Date(t).toLocaleString() : text;
}

export function countText(n: unknown): string {
  return typeof n === "number" && Number.isFinite(n) ? formatCount(n) : "-";
}

export function crsText(name: string | null | undefined, code: string | null | undefined): string {
  if (name && code) return `${name} (${code})`;
  return name || code || "unknown";
}

const CRS_SOURCES: Record<string, string> = {
  default: "export version (before 0.7.30, always WGS 84)",
  metadata: "manifest, confirmed by the GeoPackage",
};

export function crsTooltip(c: CrsSummary): string {
  return `${c.geographic ? "geographic" : "projected"}${c.units ? `, ${c.units}` : ""}; from the ${CRS_SOURCES[c.source] ?? "GeoPackage"}`;
}

export function tilesetsText(tilesets: readonly TilesetInfo[]): string {
  if (!tilesets.length) return "none";
  return tilesets
    .map((t) => {
      const name = (typeof t.manifest?.name === "string" && t.manifest.name) || t.info?.name || t.file.split("/").pop() || t.file;
      const detail = t.is_vector
        ? `vector: ${t.info?.vector_layers?.map((v) => v.id).join(", ") || "?"}`
        : t.info?.format || "?";
      const z = (v: number | null | undefined) => (typeof v === "number" ? String(v) : "?");
      return `${name} (${t.role}, ${detail}, z${z(t.info?.min_zoom)}–${z(t.info?.max_zoom)})`;
    })
    .join("; ");
}

export interface CatalogueRow {
  table: string;
  layer: string;
  geometry: string;
  rows: string;
  index: "R-tree" | "none" | "-";
  crs: string;
  crsUnknown: boolean;
  crsTip: string | null;
  fields: string;
  fieldsTip: string;
}

export function catalogueRow(l: LayerInfo): CatalogueRow {
  const geo = !!l.geometry_column;
  const code = l.crs_code ?? "";
  const unknown = geo && code.startsWith("srs:");
  const media = l.media_fields.map((m) => `${m.label || m.id} (${m.kind})`).join(", ");
  return {
    table: l.source === "survey" ? l.table : `${l.source} · ${l.table}`,
    layer: l.parent_table ? `media of ${l.parent_table}` : l.display_name && l.display_name !== l.table ? l.display_name : l.description,
    geometry: l.geometry_type || "-",
    rows: countText(l.feature_count),
    index: !geo ? "-" : l.has_rtree ? "R-tree" : "none",
    crs: !geo ? "-" : unknown ? `${code} (unknown)` : code || "-",
    crsUnknown: unknown,
    crsTip: geo ? crsText(l.crs_name, l.crs_code) : null,
    fields: (l.fields.length ? `${l.fields.length} declared` : "-") + (media ? ` · ${media}` : ""),
    fieldsTip: l.fields.map((f) => `${f.label} (${f.column}, ${f.kind})`).join("\n"),
  };
}

export function checksumBadge(info: Pick<BackupInfo, "gpkg_hash_verified">): "verified" | "checksum mismatch" | null {
  const v = info.gpkg_hash_verified;
  return v === true ? "verified" : v === false ? "checksum mismatch" : null;
}

// ------------------------------------------------------------------ media

export type MediaKind = "all" | "photo" | "video";

export interface MediaGroup {
  key: string;
  label: string;
}

export const groupKey = (m: Pick<MediaItem, "table" | "field">) => (m.field ? `${m.table}/${m.field}` : m.table);

/** One group per layer and field, in the order the items first show them. */
export function mediaGroups(items: readonly MediaItem[]): MediaGroup[] {
  const out: MediaGroup[] = [];
  const seen = new Set<string>();
  for (const m of items) {
    const key = groupKey(m);
    if (seen.has(key)) continue;
    seen.add(key);
    const layer = m.layer_name || m.table;
    out.push({ key, label: m.field ? `${layer} · ${m.field_label || m.field}` : layer });
  }
  return out;
}

export function filterMedia(items: readonly MediaItem[], kind: MediaKind, group: string | null): MediaItem[] {
  return items.filter((m) => (kind === "all" || m.kind === kind) && (group === null || groupKey(m) === group));
}

export function shownLine(n: number): string {
  return `${formatCount(n)} shown · click to view, videos play in place`;
}

export function mediaLabel(m: MediaItem, objectLabel?: string | null): string {
  if (m.field) {
    const seq = m.seq > 0 ? ` ${m.seq + 1}` : "";
    return `${objectLabel || `#${m.fid}`} · ${m.field_label || m.field}${seq}`;
  }
  return m.label || (m.path ? m.path.split("/").pop()! : "") || m.text || `#${m.fid}`;
}

export { durationText } from "../../lib/media";

/** An embedded thumbnail becomes a picture only when it is plain base64. */
export function thumbnailSrc(b64: string | null | undefined): string | null {
  if (!b64 || !/^[A-Za-z0-9+/=\s]+$/.test(b64)) return null;
  return `data:image/jpeg;base64,${b64.replace(/\s+/g, "")}`;
}

const MEDIA_FOLDERS = ["photos/", "photos_original/", "videos/"];

/** Archive paths the page may ask the media route for: inside the media folders, no empty, "." or ".." segment. */
export function mediaPathAllowed(path: string | null | undefined): path is string {
  if (!path || !MEDIA_FOLDERS.some((f) => path.startsWith(f))) return false;
  return path.split("/").every((s) => s !== "" && s !== "." && s !== "..");
}

export function gridColumns(width: number): number {
  return width >= 720 ? 5 : width >= 420 ? 3 : 2;
}
