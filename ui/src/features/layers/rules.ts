// The layers panel's rules: row states and tooltips, drop places, the
// show-all switch, the raster lines and the archive's tileset rows. No DOM.

import type { BackupInfo, LayerInfo, RasterInfo, TilesetInfo } from "../../backend";
import { symbolChar } from "../../lib/colors";
import { formatCount, formatSize } from "../../lib/format";
import { fileName } from "../../lib/paths";
import type { SymbolRef } from "../../lib/styles";

export interface RowState {
  dimmed: boolean;
  /** The checkbox can be used. */
  checkable: boolean;
  tooltip: string | null;
}

/** Below its minimum zoom a layer is dimmed but stays switchable. */
export function layerRowState(l: Pick<LayerInfo, "table" | "mappable" | "unmappable_reason" | "feature_count" | "min_zoom">, zoom: number, disabled = false): RowState {
  const empty = l.feature_count <= 0;
  const tooFar = l.min_zoom > 0 && zoom < l.min_zoom;
  const tooltip = !l.mappable
    ? l.unmappable_reason || `${l.table} cannot be shown on the map`
    : tooFar
      ? `Zoom in to ${l.min_zoom} to see this layer`
      : null;
  return { dimmed: disabled || !l.mappable || empty || tooFar, checkable: !disabled && l.mappable && !empty, tooltip };
}

export type DropPlace = "before" | "after";

export function dropPlace(pointerY: number, rowTop: number, rowHeight: number): DropPlace {
  return pointerY < rowTop + rowHeight / 2 ? "before" : "after";
}

/** The index a dragged row lands at, or null when it stays where it is. */
export function dropTarget(from: number, over: number, place: DropPlace): number | null {
  let to = over + (place === "after" ? 1 : 0);
  if (from < to) to -= 1;
  return to === from ? null : to;
}

/** Alt+↑/↓ on a focused grip: one place up or down, within the list. */
export function keyMove(from: number, length: number, key: string): number | null {
  const to = key === "ArrowUp" ? from - 1 : key === "ArrowDown" ? from + 1 : from;
  return to === from || to < 0 || to >= length ? null : to;
}

export function move<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

/** "Hide all" when every key shows, else "Show all"; null when there is nothing to switch. */
export function showAllLabel(keys: readonly string[], visible: ReadonlySet<string>): "Show all" | "Hide all" | null {
  if (!keys.length) return null;
  return keys.every((k) => visible.has(k)) ? "Hide all" : "Show all";
}

export function rasterDetail(r: RasterInfo): string {
  if (r.kind === "mbtiles") {
    return `${formatCount(r.tile_count ?? 0)} ${(r.tile_format ?? "").toUpperCase()} tiles · zoom ${r.min_zoom}–${r.max_zoom} · ${formatSize(r.file_size)}`;
  }
  return `${formatCount(r.width)} × ${formatCount(r.height)} px · ${r.band_count} × ${r.data_type} · ${r.crs_name} · ${formatSize(r.file_size)}`;
}

export function pyramidText(percent: number): string {
  return `Building the overview pyramid, once per file · ${Math.round(Math.min(100, Math.max(0, percent)))}%`;
}

export function notReadyText(nativeZoom: number): string {
  return `Only zoom ${Math.max(0, nativeZoom - 1)}+ draws until the pyramid is built.`;
}

export function layerName(l: Pick<LayerInfo, "display_name" | "identifier" | "table">): string {
  return l.display_name || l.identifier || l.table;
}

/** The legend swatch's shape for a geometry type. */
export function swatchShape(geometryType: string | null | undefined): "square" | "bar" | "dot" {
  const g = (geometryType ?? "").toUpperCase();
  return g.includes("POLYGON") ? "square" : g.includes("LINE") ? "bar" : "dot";
}

export type SwatchSpec =
  | { kind: "glyph"; symbol: SymbolRef; color: string }
  | { kind: "square"; border: string; fill: string }
  | { kind: "bar"; color: string }
  | { kind: "dot"; color: string };

const drawable = (s: SymbolRef | null | undefined): SymbolRef | null => (s && symbolChar(s.code) ? s : null);

/**
 * A layer row's swatch: a point symbol's glyph in the layer colour, else by
 * geometry; a polygon's fill is the fill colour (the colour when none is
 * given, nothing when the fill is off) at alpha 0x33.
 */
export function layerSwatch(geometryType: string | null | undefined, color: string, fill?: string | null, symbol?: SymbolRef | null): SwatchSpec {
  const shape = swatchShape(geometryType);
  const glyph = drawable(symbol);
  if (shape === "dot") return glyph ? { kind: "glyph", symbol: glyph, color } : { kind: "dot", color };
  if (shape === "bar") return { kind: "bar", color };
  const inner = fill === undefined ? color : fill;
  return { kind: "square", border: color, fill: inner ? inner + "33" : "transparent" };
}

/** A theme legend line's swatch: the class's glyph (else the layer's) for points, the class colour at alpha 0x66 inside the layer colour for polygons. */
export function classSwatch(
  geometryType: string | null | undefined, layerColor: string, classColor: string,
  classSymbol: SymbolRef | null | undefined, layerSymbol: SymbolRef | null | undefined,
): SwatchSpec {
  const shape = swatchShape(geometryType);
  if (shape === "square") return { kind: "square", border: layerColor, fill: classColor + "66" };
  if (shape === "bar") return { kind: "bar", color: classColor };
  const glyph = drawable(classSymbol) ?? drawable(layerSymbol);
  return glyph ? { kind: "glyph", symbol: glyph, color: classColor } : { kind: "dot", color: classColor };
}

/** The site slice an archive belongs to, when its metadata names one. */
export function archiveSlice(a: BackupInfo): string | null {
  return typeof a.slice === "string" && a.slice.trim() ? a.slice : null;
}

/** A tileset row's name: the manifest's name, else the tileset's own, else the file name. */
export function tilesetName(t: Pick<TilesetInfo, "manifest" | "info" | "file">): string {
  const manifest = t.manifest?.name;
  if (typeof manifest === "string" && manifest) return manifest;
  return t.info?.name || fileName(t.file);
}

/** Vector: its layer ids, else "vector"; raster: its format, else "raster". */
export function tilesetDetail(t: Pick<TilesetInfo, "is_vector" | "info">): string {
  if (t.is_vector) return t.info?.vector_layers?.map((l) => l.id).join(", ") || "vector";
  return t.info?.format || "raster";
}

export function tilesetTooltip(t: Pick<TilesetInfo, "file" | "info">): string {
  const z = (v: number | null | undefined) => (typeof v === "number" ? String(v) : "?");
  return `${t.file} · z${z(t.info?.min_zoom)}–${z(t.info?.max_zoom)}`;
}
