// The layers panel's rules: row states and tooltips, drop places, the
// show-all switch and the raster lines. No DOM.

import type { LayerInfo, RasterInfo } from "../../backend";
import { formatCount, formatSize } from "../../lib/format";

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
    return `${formatCount(r.tile_count)} ${r.tile_format.toUpperCase()} tiles · zoom ${r.min_zoom}–${r.max_zoom} · ${formatSize(r.file_size)}`;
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
