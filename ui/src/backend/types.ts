// Records the page sends to the back end. What the back end answers (replies
// and event payloads) is generated from its command table into replies.ts
// and re-exported here. Keys are exactly the back end's (snake_case).

export * from "./replies";
import type { EventPayloads, Json } from "./replies";

/** [west, south, east, north] in WGS 84 degrees. */
export type BBox = [number, number, number, number];

export type EventName = keyof EventPayloads;

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** Dialog options keep the dialog framework's own camelCase keys. */
export interface PickOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface RowQuery {
  page: number;
  page_size: number;
  sort_column?: string | null;
  sort_desc?: boolean;
  filter_column?: string | null;
  filter_text?: string | null;
}

export interface IdentifyTable {
  source: string;
  table: string;
}

export interface HandoffRequest {
  backup_id: string;
  output: string;
  gpkg: boolean;
  shapefile: boolean;
  geojson: boolean;
  csv: boolean;
  photos: boolean;
  target_crs?: string | null;
}

export interface MergeRequest {
  out_path: string;
  sources: string[];
}

export interface ConvertOptions {
  input_path: string;
  output_path: string;
  format: "png" | "png8" | "webp" | "jpeg";
  quality?: number | null;
  min_zoom: number;
  max_zoom: number;
  brightness?: number | null;
  min_value?: number | null;
  max_value?: number | null;
  name?: string | null;
  description?: string | null;
  threads?: number | null;
  cutline?: Json | null;
  inputs?: string[] | null;
}

export interface ConvertRequest {
  input: string;
  output: string;
  format: string;
  layers?: string[] | null;
  target_crs?: string | null;
  compression?: string | null;
  resampling?: string | null;
  quality?: number | null;
  zip: boolean;
}

export interface CogOptions {
  input_path: string;
  output_path: string;
  compression: "jpeg" | "deflate" | "zstd" | "lzw";
  quality?: number | null;
  inputs?: string[] | null;
  cutline?: Json | null;
}

export interface VectorClipOptions {
  sources: { id: string; tables: string[] }[];
  output: string;
  cutline?: Json | null;
}

export interface CombineOptions {
  inputs: string[];
  output: string;
  to_wgs84: boolean;
}

export type WebSource =
  | {
      kind: "wms";
      url: string;
      layers: string;
      format: string;
      styles?: string;
      version?: string;
      transparent?: boolean;
    }
  | {
      kind: "wmts";
      url: string;
      rest?: boolean;
      layer?: string;
      style?: string;
      format?: string;
      matrix_set?: string;
      matrix_ids?: string[];
    };

/** A form or survey layer definition; its full record belongs to the bundle screens. */
export type LayerDefinition = Record<string, unknown>;

/** The plan the bundle panel builds; its full record belongs to the bundle screens. */
export interface BuildPlan {
  out_path: string;
  title: string;
  [key: string]: unknown;
}
