// What the file information dialog shows and copies, from one inspection:
// the view and the copied text share these formatters so they never drift.

import type { FileInspection, InspectedField, InspectedLayer, InspectedRaster } from "../../backend";
import { formatSize } from "../../lib/format";

export const layersOf = (i: FileInspection) => i.vector?.layers ?? [];

const s = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

export function crsText(c: Pick<InspectedLayer, "crs_name" | "crs_code" | "crs_units">): string {
  const parts: string[] = [];
  if (c.crs_name) parts.push(c.crs_name);
  else if (!c.crs_code) parts.push("not set");
  if (c.crs_code) parts.push(`(${c.crs_code})`);
  if (c.crs_units) parts.push(`· ${c.crs_units}`);
  return parts.join(" ");
}

export function extentText(b: readonly number[] | null | undefined, decimals: number): string {
  if (!b || b.length < 4) return "-";
  const f = (v: number) => v.toFixed(decimals);
  return `${f(b[0])}, ${f(b[1])} to ${f(b[2])}, ${f(b[3])}`;
}

export const sizeLine = (r: InspectedRaster) => `${r.width} × ${r.height} px · ${s(r.band_count, "band")} · ${r.data_type}`;

export function pixelText(r: InspectedRaster, copy: boolean): string | null {
  if (!r.pixel_size) return copy ? null : "-";
  let t = `${r.pixel_size[0]} × ${r.pixel_size[1]} ${r.crs_units ?? ""}`.trimEnd();
  if (r.resolution_m != null) t += copy ? ` (about ${r.resolution_m.toFixed(2)} m)` : ` · about ${r.resolution_m.toFixed(2)} m on the ground`;
  if (!copy && r.native_zoom != null) t += ` · zoom ${r.native_zoom}`;
  return t;
}

/** The view lists the overview sizes; the copy only their number. */
export function storageText(r: InspectedRaster, copy: boolean): string {
  let t = r.compression ?? "uncompressed";
  if (r.interleave) t += ` · ${r.interleave}`;
  t += r.tiled ? ` · tiled ${r.block_size[0]} × ${r.block_size[1]}` : " · strips";
  const n = r.overviews.length;
  if (n === 0) t += " · no overviews";
  else if (copy) t += ` · ${s(n, "overview level")}`;
  else t += ` · ${s(n, "overview level")} (${r.overviews.map(([w, h]) => `${w}×${h}`).join(", ")})`;
  if (r.has_mask) t += " · mask band";
  return t;
}

export const layerLine = (l: InspectedLayer) =>
  `${l.geometry_type} · ${s(l.feature_count, "feature")}` + (l.fid_column ? ` · id ${l.fid_column}` : "");

export const fieldView = (f: InspectedField) => `${f.name} ${f.kind}${f.width ? ` ${f.width}` : ""}`;
const fieldCopy = (f: InspectedField) => `${f.name} (${f.kind}${f.width ? ` ${f.width}` : ""})${f.alias ? `, "${f.alias}"` : ""}`;

export function headLine(i: FileInspection, date: (ms: number) => string, copy: boolean): string {
  return i.driver + (i.driver_long ? ` · ${i.driver_long}` : "") + ` · ${formatSize(i.file_size)}` +
    (i.modified_ms != null ? ` · ${copy ? "modified " : ""}${date(i.modified_ms)}` : "");
}

export const localDate = (ms: number) => new Date(ms).toLocaleString();

/** The whole report as text; empty without an inspection. */
export function copyText(i: FileInspection | null, date: (ms: number) => string = localDate): string {
  if (!i) return "";
  const out = [i.name, i.path, headLine(i, date, true)];
  if (i.sidecars.length) out.push(`Sidecars: ${i.sidecars.join(", ")}`);
  const r = i.raster;
  if (r) {
    out.push("", "Raster", `  ${sizeLine(r)}`, `  CRS: ${crsText(r)}`);
    const px = pixelText(r, true);
    if (px) out.push(`  Pixel: ${px}`);
    out.push(`  Extent: ${extentText(r.bounds_native, 3)}`, `  Extent WGS 84: ${extentText(r.bounds_wgs84, 6)}`, `  Storage: ${storageText(r, true)}`);
    for (const b of r.bands) {
      out.push(`  Band ${b.index}: ${b.data_type} · ${b.color_interpretation}` + (b.no_data != null ? ` · no-data ${b.no_data}` : "") + (b.palette ? " · palette" : ""));
    }
    for (const [k, v] of r.metadata) out.push(`  ${k}=${v}`);
  }
  const layers = layersOf(i);
  if (layers.length) {
    out.push("", `Vector · ${s(layers.length, "layer")}`);
    for (const l of layers) {
      out.push(`  ${l.name}: ${l.geometry_type} · ${l.feature_count} features · CRS ${crsText(l)}` +
        (l.fid_column ? ` · id ${l.fid_column}` : "") + (l.spatial_index == null ? "" : l.spatial_index ? " · spatial index" : " · no spatial index"));
      out.push(`    Extent: ${extentText(l.bounds_native, 3)} · WGS 84: ${extentText(l.bounds_wgs84, 6)}`);
      out.push(`    Fields: ${l.fields.length ? l.fields.map(fieldCopy).join(", ") : "none"}`);
    }
  }
  if (i.warnings.length) out.push("", ...i.warnings.map((w) => `Warning: ${w}`));
  return out.join("\n");
}
