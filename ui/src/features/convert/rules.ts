// The convert dialog's choices as pure rules: which formats fit a file, the
// UTM zone a file's centre suggests, when the output is a folder, and what
// is sent to the back end.

import type { CrsInfo, FileInspection, FileFilter, InspectedLayer } from "../../backend";

export interface OutputFormat {
  key: string;
  label: string;
  ext: string;
  /** True when one file holds several layers; "raster" for a raster format. */
  layers: boolean | "raster";
}

export const FORMATS: readonly OutputFormat[] = [
  { key: "GPKG", label: "GeoPackage (.gpkg)", ext: "gpkg", layers: true },
  { key: "ESRI Shapefile", label: "Shapefile (.shp and its parts)", ext: "shp", layers: false },
  { key: "GeoJSON", label: "GeoJSON (.geojson)", ext: "geojson", layers: false },
  { key: "KML", label: "KML (.kml)", ext: "kml", layers: true },
  { key: "KMZ", label: "KMZ (.kmz, zipped KML)", ext: "kmz", layers: true },
  { key: "CSV", label: "CSV with WKT geometry (.csv)", ext: "csv", layers: false },
  { key: "FlatGeobuf", label: "FlatGeobuf (.fgb)", ext: "fgb", layers: false },
  { key: "GTiff", label: "GeoTIFF (.tif)", ext: "tif", layers: "raster" },
  { key: "COG", label: "Cloud Optimized GeoTIFF (.tif)", ext: "tif", layers: "raster" },
  { key: "PNG", label: "PNG with a world file (.png + .wld)", ext: "png", layers: "raster" },
  { key: "JPEG", label: "JPEG with a world file (.jpg + .wld)", ext: "jpg", layers: "raster" },
];

export const isRasterFormat = (f: OutputFormat) => f.layers === "raster";

/** The label before " (": "Shapefile", "GeoJSON"… */
export const formatName = (f: OutputFormat) => f.label.split(" (")[0];

export const COMPRESSIONS = [
  { value: "DEFLATE", label: "DEFLATE (lossless)" },
  { value: "LZW", label: "LZW (lossless)" },
  { value: "ZSTD", label: "ZSTD (lossless, fast)" },
  { value: "JPEG", label: "JPEG (lossy, small; 8-bit only)" },
  { value: "NONE", label: "None" },
] as const;

export const vectorLayers = (i: FileInspection | null): InspectedLayer[] => i?.vector?.layers ?? [];

export const hasRaster = (i: FileInspection | null) => !!i?.raster;

/** Vector formats when the file has vector layers, then raster formats when it has a raster part. */
export function offeredFormats(i: FileInspection | null): OutputFormat[] {
  if (!i) return [];
  const vector = vectorLayers(i).length > 0;
  return FORMATS.filter((f) => (isRasterFormat(f) ? hasRaster(i) : vector));
}

export function chosenFormat(offered: readonly OutputFormat[], key: string): OutputFormat | null {
  return offered.find((f) => f.key === key) ?? offered[0] ?? null;
}

/** The first format once inspected: a GeoPackage for anything with layers, else a GeoTIFF. */
export const initialFormat = (i: FileInspection) => (vectorLayers(i).length > 0 ? "GPKG" : "GTiff");

export interface UtmZone {
  code: string;
  label: string;
}

/** The UTM zone of a [west, south, east, north] box's centre. */
export function utmZone(bounds: readonly number[] | null | undefined): UtmZone | null {
  if (!bounds || bounds.length < 4 || !bounds.slice(0, 4).every(Number.isFinite)) return null;
  const lon = (bounds[0] + bounds[2]) / 2;
  const lat = (bounds[1] + bounds[3]) / 2;
  const zone = Math.min(60, Math.max(1, Math.floor((lon + 180) / 6) + 1));
  const two = String(zone).padStart(2, "0");
  const north = lat >= 0;
  return { code: `EPSG:32${north ? 6 : 7}${two}`, label: `UTM zone ${zone}${north ? "N" : "S"}` };
}

/** From the raster's bounds, else from the first vector layer that has bounds. */
export function suggestedUtm(i: FileInspection | null): UtmZone | null {
  if (!i) return null;
  const raster = i.raster?.bounds_wgs84;
  if (raster) return utmZone(raster);
  const layer = vectorLayers(i).find((l) => l.bounds_wgs84);
  return layer ? utmZone(layer.bounds_wgs84) : null;
}

/** One layer per file, no zip, several layers: a folder of files. */
export function toFolder(f: OutputFormat | null, zip: boolean, chosenLayers: number): boolean {
  return !!f && f.layers === false && !(zip && f.key === "ESRI Shapefile") && chosenLayers > 1;
}

export type CrsChoice = "keep" | "EPSG:4326" | "EPSG:3857" | "utm" | "other";
export type Lookup = { state: "none" } | ({ state: "ok" } & CrsInfo) | { state: "bad" };

/** The coordinate system sent; undefined when it is not ready (an "other" text not yet accepted). */
export function targetCrs(choice: CrsChoice, utm: UtmZone | null, lookup: Lookup): string | null | undefined {
  if (choice === "keep") return null;
  if (choice === "utm") return utm?.code ?? null;
  if (choice === "other") return lookup.state === "ok" ? lookup.input : undefined;
  return choice;
}

/** The file's name without its extension; "out" when nothing is left. */
export function baseName(path: string): string {
  const name = path.split(/[\\/]/).filter(Boolean).pop() ?? "";
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name;
  return stem || "out";
}

export type OutputPicker =
  | { kind: "folder"; options: { multiple: false; directory: true; title: string } }
  | { kind: "file"; options: { defaultPath: string; filters: FileFilter[] } };

export function outputPicker(input: string, f: OutputFormat, zip: boolean, folder: boolean): OutputPicker {
  if (folder) return { kind: "folder", options: { multiple: false, directory: true, title: "The folder for the files, one per layer" } };
  const ext = zip && f.key === "ESRI Shapefile" ? "zip" : f.ext;
  return { kind: "file", options: { defaultPath: `${baseName(input)}.${ext}`, filters: [{ name: f.label, extensions: [ext] }] } };
}

export interface ConvertChoices {
  input: string;
  output: string;
  format: OutputFormat;
  layers: readonly string[];
  crs: string | null;
  zip: boolean;
  compression: string;
  quality: number;
}

export function convertRequest(c: ConvertChoices) {
  const raster = isRasterFormat(c.format);
  const jpeg = c.format.key === "JPEG" || c.compression === "JPEG";
  return {
    input: c.input,
    output: c.output,
    format: c.format.key,
    layers: raster ? null : [...c.layers],
    target_crs: c.crs,
    zip: c.zip && c.format.key === "ESRI Shapefile",
    compression: raster ? c.compression : null,
    quality: raster && jpeg ? c.quality : null,
    resampling: null,
  };
}

/** "vector" or "raster" when the written file can go on the map, else null (a folder of files cannot). */
export function addKind(f: OutputFormat, folder: boolean): "vector" | "raster" | null {
  if (folder) return null;
  if (["GPKG", "GeoJSON", "KML", "KMZ", "FlatGeobuf", "ESRI Shapefile"].includes(f.key)) return "vector";
  if (f.key === "GTiff" || f.key === "COG") return "raster";
  return null;
}

export function phaseLabel(phase: string): string {
  return phase === "inspect" ? "Reading the file…" : phase === "done" ? "Done" : "Writing…";
}

export const layerCount = (n: number) => `${n} layer${n === 1 ? "" : "s"}`;

