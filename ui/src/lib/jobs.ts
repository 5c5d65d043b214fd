// Long jobs: their kinds and labels, the texts of their phases, the MBTiles
// options a form edits and the tiling command's options built from them.

import type { ConvertOptions, Json } from "../backend";

export type JobKind = "mbtiles" | "cog" | "gpkg" | "bundle" | "merge";

export const JOB_LABELS: Record<JobKind, string> = {
  mbtiles: "MBTiles", cog: "GeoTIFF", gpkg: "GeoPackage", bundle: "Bundle", merge: "Merge",
};

const PHASES: Record<string, string> = {
  inspect: "Reading the source raster",
  tiles: "Writing tiles at the maximum zoom",
  overviews: "Building the lower zoom levels",
  "overviews-merged": "Building the lowest zoom levels",
  finalize: "Writing metadata",
  layers: "Writing layers",
  done: "Done",
};

export function phaseText(kind: JobKind, phase: string): string {
  if (kind === "bundle") return phase === "inspect" ? "Preparing" : phase.charAt(0).toUpperCase() + phase.slice(1);
  if (kind === "cog" && phase === "tiles") return "Writing the GeoTIFF";
  return PHASES[phase] ?? phase;
}

export type TileFormat = "webp" | "png" | "png8" | "jpeg";

export const TILE_FORMATS: { value: TileFormat; label: string }[] = [
  { value: "webp", label: "WebP (recommended)" },
  { value: "png", label: "PNG" },
  { value: "png8", label: "PNG8" },
  { value: "jpeg", label: "JPEG" },
];

export interface TilingOptions {
  format: TileFormat;
  quality: number;
  threads: number | null;
  minZoom: number;
  maxZoom: number;
  brightness: number;
  minValue: string;
  maxValue: string;
}

export const DEFAULT_TILING: TilingOptions = {
  format: "webp", quality: 85, threads: null, minZoom: 12, maxZoom: 20, brightness: 1, minValue: "", maxValue: "",
};

/** A typed zoom: a whole number (text that is no number counts as 0) held to 0..22. */
export function zoomFromText(text: string): number {
  const n = Math.trunc(Number(text.trim() === "" ? 0 : text));
  return Number.isFinite(n) ? Math.min(22, Math.max(0, n)) : 0;
}

/** The worker count sent: the choice (or the default) never above the default. */
export function workerCount(threads: number | null, defaultWorkers: number | null | undefined): number {
  const d = defaultWorkers && defaultWorkers > 0 ? defaultWorkers : 1;
  return Math.min(threads ?? d, d);
}

/** A value-range text: empty is "not given"; anything but a plain number is invalid (never silently dropped). */
export function rangeValue(text: string): { value: number | null; valid: boolean } {
  const t = text.trim();
  if (t === "") return { value: null, valid: true };
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t)) return { value: null, valid: false };
  return { value: Number(t), valid: true };
}

export interface RasterFacts {
  data_type: string;
  native_zoom?: number | null;
}

/**
 * The tiling command's options, or the fields whose texts are not numbers
 * (the export must not start with a range the user typed but we could not read).
 */
export function buildConvertOptions(args: {
  options: TilingOptions;
  raster: RasterFacts;
  inputPath: string;
  outputPath: string;
  defaultWorkers: number | null | undefined;
  clip?: Json | null;
  inputs?: string[];
}): { options: ConvertOptions; invalid: [] } | { options: null; invalid: ("minValue" | "maxValue")[] } {
  const o = args.options;
  const out: ConvertOptions = {
    input_path: args.inputPath,
    output_path: args.outputPath,
    format: o.format,
    threads: workerCount(o.threads, args.defaultWorkers),
    min_zoom: o.minZoom,
    max_zoom: o.maxZoom,
    brightness: o.brightness,
  };
  if (o.format === "webp" || o.format === "jpeg") out.quality = o.quality;
  if (args.raster.data_type !== "Byte") {
    const min = rangeValue(o.minValue);
    const max = rangeValue(o.maxValue);
    const invalid = [...(min.valid ? [] : ["minValue" as const]), ...(max.valid ? [] : ["maxValue" as const])];
    if (invalid.length) return { options: null, invalid };
    if (min.value !== null) out.min_value = min.value;
    if (max.value !== null) out.max_value = max.value;
  }
  if (args.clip) out.cutline = args.clip;
  if (args.inputs && args.inputs.length >= 2) out.inputs = args.inputs;
  return { options: out, invalid: [] };
}
