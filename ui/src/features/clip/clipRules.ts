// The clip and export panel's rules, kept free of the DOM: which shape cuts,
// which rasters go out and in what order, the defaults that follow the base
// raster, and when the export may start.

import type { BBox, Json } from "../../backend";
import { fileName, folderOf } from "../../lib/paths";
import { plural } from "../../lib/format";
import { JOB_LABELS } from "../../lib/jobs";

export type ExportKind = "mbtiles" | "cog" | "gpkg";
export type Compression = "jpeg" | "deflate" | "zstd" | "lzw";

export const COMPRESSIONS: { value: Compression; label: string; note: string }[] = [
  { value: "jpeg", label: "JPEG", note: "Smallest; imagery and orthophotos. 8-bit only." },
  { value: "deflate", label: "DEFLATE", note: "Lossless; any data type." },
  { value: "zstd", label: "ZSTD", note: "Lossless, faster than DEFLATE." },
  { value: "lzw", label: "LZW", note: "Lossless; the widest compatibility." },
];

export interface ClipFeature {
  type: "Feature";
  id?: string | number;
  properties?: Record<string, unknown> | null;
  geometry: { type: string; coordinates: unknown };
}

export interface PolygonFile {
  path: string;
  features: ClipFeature[];
}

/** The polygon file's features with an id each (their index when the file gave none). */
export function polygonFeatures(geojson: Json): ClipFeature[] {
  const list = (geojson as { features?: unknown } | null)?.features;
  if (!Array.isArray(list)) return [];
  return (list as ClipFeature[]).map((f, i) => ({ ...f, id: f.id ?? i }));
}

/**
 * The drawn shapes, then the picked polygons of the file (all of them when
 * nothing is drawn and none is picked); null when that leaves nothing.
 */
export function clipShape(drawn: ClipFeature[], file: PolygonFile | null, picked: ReadonlySet<string | number>) {
  const fromFile = file
    ? picked.size > 0
      ? file.features.filter((f) => f.id !== undefined && picked.has(f.id))
      : drawn.length === 0 ? file.features : []
    : [];
  const features = [...drawn, ...fromFile];
  return features.length ? { type: "FeatureCollection" as const, features } : null;
}

function eachPosition(c: unknown, visit: (x: number, y: number) => void) {
  if (!Array.isArray(c)) return;
  if (typeof c[0] === "number" && typeof c[1] === "number") visit(c[0], c[1]);
  else for (const part of c) eachPosition(part, visit);
}

/** The box of the clip shape's coordinates; without a shape the last raster's bounds; else null. */
export function clipBox(shape: { features: ClipFeature[] } | null, lastRasterBounds: BBox | null): BBox | null {
  if (!shape) return lastRasterBounds;
  let w = Infinity, s = Infinity, e = -Infinity, n = -Infinity;
  for (const f of shape.features) {
    eachPosition(f.geometry?.coordinates, (x, y) => {
      w = Math.min(w, x); e = Math.max(e, x); s = Math.min(s, y); n = Math.max(n, y);
    });
  }
  return Number.isFinite(w) ? [w, s, e, n] : null;
}

/** A box the tile estimate may be asked for. */
export const validBox = (b: BBox | null): b is BBox => !!b && b.every(Number.isFinite) && b[0] < b[2] && b[1] < b[3];

export function clipStatus(drawn: number, file: PolygonFile | null, picked: number): string {
  const parts: string[] = [];
  if (drawn > 0) parts.push(plural(drawn, "drawn shape", "drawn shapes"));
  if (file) {
    const k = picked > 0 ? picked : drawn === 0 ? file.features.length : 0;
    if (k > 0) parts.push(`${k} of ${file.features.length} from ${fileName(file.path)}`);
  }
  return parts.length ? `Clip: ${parts.join(" + ")}. The dimmed area is dropped.` : "No clip shape: the export takes whole layers.";
}

export interface ExportRaster {
  id: string;
  path: string;
  data_type: string;
  native_zoom: number;
  bounds: BBox;
}

/**
 * The rasters in the export in list order; the first is the base. A mosaic's
 * inputs run in reverse list order, so the top raster of the list is drawn
 * last and wins; its facts are 4-band Byte at the finest native zoom.
 */
export function exportRasters(rasters: ExportRaster[], leftOut: ReadonlySet<string>) {
  const inExport = rasters.filter((r) => !leftOut.has(r.id));
  const base = inExport[0] ?? null;
  const mosaic = inExport.length >= 2;
  return {
    base,
    mosaic,
    inputs: mosaic ? inExport.map((r) => r.path).reverse() : undefined,
    facts: base
      ? mosaic
        ? { data_type: "Byte", band_count: 4, native_zoom: Math.max(...inExport.map((r) => r.native_zoom)) }
        : { data_type: base.data_type, native_zoom: base.native_zoom }
      : null,
  };
}

/** The file names proposed in the save dialog for a base raster. */
export function proposedNames(path: string) {
  const folder = folderOf(path);
  const stem = fileName(path).replace(/\.[^.]*$/, "");
  const at = (name: string) => (folder ? `${folder}/${name}` : name);
  return { mbtiles: at(`${stem}-clip.mbtiles`), cog: at(`${stem}-clip.tif`) };
}

/** The zooms that follow a new base raster: the finest at its native zoom, the coarsest within eight levels. */
export function followZooms(currentMin: number, nativeZoom: number) {
  return {
    maxZoom: Math.min(20, Math.max(currentMin, nativeZoom)),
    minZoom: Math.min(currentMin, Math.max(0, nativeZoom - 8)),
  };
}

export const followCompression = (dataType: string): Compression => (dataType === "Byte" ? "jpeg" : "deflate");

/** The kind switches by itself when the layers it needs are gone and the other kind's are there. */
export function autoKind(kind: ExportKind, rasters: number, vectors: number): ExportKind {
  if (kind === "gpkg" && vectors === 0 && rasters > 0) return "mbtiles";
  if (kind !== "gpkg" && rasters === 0 && vectors > 0) return "gpkg";
  return kind;
}

export function exportLabel(kind: ExportKind, running: ExportKind | null | undefined, clipped: boolean): string {
  if (running) return `Exporting ${JOB_LABELS[running]}…`;
  return `${clipped ? "Clip and export" : "Export"} ${JOB_LABELS[kind]}`;
}

export function canExport(a: {
  kind: ExportKind; busy: boolean; gdal: boolean; geos: boolean; output: string;
  baseKnown: boolean; base: boolean; visibleVectors: number; clipped: boolean;
}): boolean {
  if (a.busy || !a.gdal || !a.output) return false;
  if (a.kind === "mbtiles") return a.base && a.baseKnown;
  if (a.kind === "cog") return a.base;
  return a.visibleVectors > 0 && !(a.clipped && !a.geos);
}

/** The visible tables grouped by file, files and tables in list order. */
export function clipSources(layers: { key: string; sessionId: string; table: string }[], visible: ReadonlySet<string>) {
  const out: { id: string; tables: string[] }[] = [];
  for (const l of layers) {
    if (!visible.has(`vec:${l.key}`)) continue;
    const group = out.find((g) => g.id === l.sessionId);
    if (group) group.tables.push(l.table);
    else out.push({ id: l.sessionId, tables: [l.table] });
  }
  return out;
}
