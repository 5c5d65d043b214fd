// Records that cross between the page and the back end. What the back end
// answers (replies and event payloads) is generated from its command table
// into replies.ts; the records the page sends are written here. Keys are
// exactly the back end's (snake_case).

export * from "./replies";
import type { EventPayloads, Json } from "./replies";

/** [west, south, east, north] in WGS 84 degrees. */
export type BBox = [number, number, number, number];

export type EventName = keyof EventPayloads;

// ---------------------------------------------------------------- system

export interface GdalStatus {
  available: boolean;
  version: string;
  location: string;
  bundled: boolean;
  mbtiles_driver: boolean;
  webp_driver: boolean;
  geos: boolean;
  missing_drivers: string[];
  proj_version: string;
  geos_version: string;
}

export interface AppInfo {
  name: string;
  version: string;
  platform: string;
  gdal: GdalStatus;
  cpu_threads: number;
  max_threads: number;
  default_workers: number;
  shell_version: string;
  webview_version: string;
  sqlite_version: string;
}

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

// ---------------------------------------------------------------- inspection

export interface FileInspection {
  path: string;
  name: string;
  folder: string;
  file_size: number;
  modified_ms: number | null;
  kind: "raster" | "vector" | "both";
  driver: string;
  driver_long: string;
  sidecars: string[];
  raster: Record<string, unknown> | null;
  vector: { layers: Record<string, unknown>[] } | null;
  warnings: string[];
}

export interface RasterInspection {
  path: string;
  file_size: number;
  driver: string;
  width: number;
  height: number;
  band_count: number;
  data_type: string;
  bands: unknown;
  has_mask: boolean;
  crs_name: string;
  crs_wkt: string;
  geo_transform: number[];
  bounds_wgs84: BBox;
  resolution_m: number;
  native_zoom: number | null;
  suggested_min_zoom: number;
  suggested_max_zoom: number;
}

export interface CrsInfo {
  input: string;
  name: string;
  code?: string;
  units: string;
  geographic: boolean;
}

export interface VectorInspection {
  path: string;
  file_size: number;
  driver: string;
  layers: {
    name: string;
    geometry_type: string;
    feature_count: number;
    crs_name: string;
    crs_code: string;
  }[];
}

// ---------------------------------------------------------------- layers and rows

export interface FieldInfo {
  id: string;
  column: string;
  label: string;
  kind: string;
  required: boolean;
}

export interface MediaField {
  id: string;
  label: string;
  kind: "photo" | "video";
  column: string;
  thumb_column: string | null;
  count_column: string | null;
  items_column: string | null;
  child_table: string | null;
}

export interface LayerInfo {
  source: string;
  table: string;
  identifier: string;
  description: string;
  display_name: string;
  data_type: string;
  geometry_column: string | null;
  geometry_type: string | null;
  mappable: boolean;
  unmappable_reason: string | null;
  feature_count: number;
  bounds: BBox | null;
  crs_name: string | null;
  crs_code: string | null;
  crs_geographic: boolean;
  crs_units: string | null;
  wgs84: boolean;
  min_zoom: number;
  fid_column: string;
  has_rtree: boolean;
  search_indexed: boolean;
  colour: string | null;
  columns: string[];
  fields: FieldInfo[];
  media_fields: MediaField[];
  label_column: string | null;
  parent_table: string | null;
  [key: string]: unknown;
}

export interface RowQuery {
  page: number;
  page_size: number;
  sort_column?: string | null;
  sort_desc?: boolean;
  filter_column?: string | null;
  filter_text?: string | null;
}

export interface RowPage {
  rows: Record<string, unknown>[];
  total: number;
  page: number;
  page_size: number;
  columns: string[];
}

export interface Feature {
  fid: number;
  geometry: Json | null;
  native_geometry: Json | null;
  properties: Record<string, unknown>;
}

export interface TileJson {
  source: string;
  table: string;
  bounds: BBox;
  minzoom: number;
  maxzoom: number;
  geometry_type: string;
  fields: unknown;
}

export interface IdentifyTable {
  source: string;
  table: string;
}

export interface IdentifyHit {
  source: string;
  table: string;
  fid: number;
  geometry_rank: 0 | 1 | 2;
  distance_m: number;
  size_m: number;
  title: string | null;
  properties: Record<string, unknown>;
  lon: number | null;
  lat: number | null;
  x: number | null;
  y: number | null;
}

// ---------------------------------------------------------------- survey archives

export interface CrsSummary {
  code: string | null;
  name: string | null;
  geographic: boolean;
  units: string | null;
  source: "default" | "metadata" | "geopackage";
}

export interface TilesetInfo {
  index: number;
  file: string;
  role: "basemap" | "reference";
  is_vector: boolean;
  info: {
    name: string | null;
    format: string | null;
    min_zoom: number | null;
    max_zoom: number | null;
    bounds: BBox | null;
    vector_layers: { id: string; [key: string]: unknown }[] | null;
  } | null;
  manifest: Record<string, unknown> | null;
}

export interface FileEntry {
  path: string;
  kind: string;
  size: number;
}

export interface BackupInfo {
  id: string;
  zip_path: string;
  zip_size: number;
  legacy: boolean;
  surveyor_name: string | null;
  device: string;
  session_title: string | null;
  session_description: string | null;
  start_time: string | null;
  end_time: string | null;
  content_summary: Record<string, unknown> | null;
  crs: CrsSummary;
  layers: LayerInfo[];
  photo_count: number;
  video_count: number;
  reference_layers: { file: string; metadata: Record<string, unknown> }[];
  tilesets: TilesetInfo[];
  files: FileEntry[];
  warnings: string[];
  [key: string]: unknown;
}

export interface SearchHit {
  source: string;
  table: string;
  fid: number;
  title: string;
  snippet: string;
  lon: number | null;
  lat: number | null;
  rank: number;
}

export interface MediaItem {
  kind: "photo" | "video";
  source: string;
  table: string;
  fid: number;
  field: string | null;
  field_label: string | null;
  layer_name: string | null;
  seq: number;
  path: string | null;
  label: string | null;
  text: string | null;
  description: string | null;
  tags: string | null;
  captured_at: string | null;
  heading: number | null;
  duration: number | null;
  file_size: number | null;
  lon: number | null;
  lat: number | null;
  thumbnail_base64: string | null;
}

export interface TimelineEntry {
  t: string;
  table: string;
  fid: number;
}

// ---------------------------------------------------------------- checks, merge, hand-off

export interface Finding {
  kind: string;
  severity: "error" | "warning" | "info";
  table: string;
  fid: number | null;
  label: string | null;
  message: string;
}

export interface CheckReport {
  findings: Finding[];
  errors: number;
  warnings: number;
  infos: number;
  layers_checked: number;
  rows_checked: number;
  media_checked: number;
  elapsed_ms: number;
}

export interface DuplicatePair {
  table: string;
  display_name: string;
  a_fid: number;
  b_fid: number;
  a_label: string | null;
  b_label: string | null;
  a_source: string | null;
  b_source: string | null;
  metres: number;
  hours: number | null;
  lon: number;
  lat: number;
}

export interface DuplicateReport {
  pairs: DuplicatePair[];
  metres: number;
  hours: number;
  truncated: boolean;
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

export interface HandoffResult {
  folder: string;
  outputs: { kind: string; path: string; files: number }[];
  photos_copied: number;
  warnings: string[];
}

export interface MergePreview {
  sources: {
    path: string;
    title: string;
    surveyor: string;
    layers: Record<string, number>;
    photos: number;
    videos: number;
    crs: string | null;
    warnings: string[];
  }[];
  tables: {
    table: string;
    name: string;
    geometry_type: string;
    counts: Record<string, number>;
    columns: string[];
  }[];
  conflicts: string[];
}

export interface MergeRequest {
  out_path: string;
  sources: string[];
}

export interface MergeResult {
  path: string;
  tables: number;
  features: number;
  media_copied: number;
  warnings: string[];
}

// ---------------------------------------------------------------- conversion and tiling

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

export interface MbtilesResult {
  output_path: string;
  file_size: number;
  tile_count: number;
  format: string;
  min_zoom: number;
  max_zoom: number;
  bounds: BBox;
  warnings: string[];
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

export interface ConvertResult {
  output: string;
  files: string[];
  file_size: number;
  layers: { name: string; feature_count: number }[];
  raster: [number, number] | null;
  warnings: string[];
}

export interface CogOptions {
  input_path: string;
  output_path: string;
  compression: "jpeg" | "deflate" | "zstd" | "lzw";
  quality?: number | null;
  inputs?: string[] | null;
  cutline?: Json | null;
}

export interface CogResult {
  output_path: string;
  file_size: number;
  width: number;
  height: number;
  warnings: string[];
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

export interface LayerWriteResult {
  output: string;
  file_size: number;
  layers: { source: string; name: string; feature_count: number }[];
  warnings: string[];
}

export interface PolygonsResult {
  path: string;
  layers: string[];
  feature_count: number;
  skipped: number;
  crs_name: string | null;
  geojson: Json;
  bounds: BBox;
  warnings: string[];
}

// ---------------------------------------------------------------- rasters, vector files, web layers

export interface RasterInfo {
  id: string;
  path: string;
  kind: "geotiff" | "mbtiles";
  name: string;
  file_size: number;
  width: number;
  height: number;
  band_count: number;
  data_type: string;
  crs_name: string;
  resolution_m: number;
  bounds: BBox;
  min_zoom: number;
  max_zoom: number;
  native_zoom: number;
  ready: boolean;
  tile_count: number;
  tile_format: string;
  warnings: string[];
}

export interface VectorFileInfo {
  id: string;
  path: string;
  name: string;
  driver: string;
  converted: boolean;
  warnings: string[];
  layers: LayerInfo[];
  /** A merged survey's media folder beside the file, where its objects' photos are; null for any other file. */
  media_folder: string | null;
}

export interface VectorFieldInfo {
  name: string;
  numeric: boolean;
}

export interface FieldStats {
  field: string;
  numeric: boolean;
  count: number;
  distinct: number;
  values: { value: unknown; count: number }[];
  min: number | null;
  max: number | null;
  percentiles: number[] | null;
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

export interface DownloadResult {
  path: string;
  bytes: number;
}

export interface TileCacheInfo {
  path: string;
  bytes: number;
}

// ---------------------------------------------------------------- bundles and definitions

export interface BundleInspection {
  path: string;
  size: number;
  manifest: Record<string, unknown>;
  entries: { name: string; size: number; compressed: number }[];
  warnings: string[];
}

export interface BundleVerification {
  checked: number;
  mismatch: string | null;
  ok: boolean;
}

/** A form or survey layer definition; its full record belongs to the bundle screens. */
export type LayerDefinition = Record<string, unknown>;

/** The plan the bundle panel builds; its full record belongs to the bundle screens. */
export interface BuildPlan {
  out_path: string;
  title: string;
  [key: string]: unknown;
}

export interface BundleBuildResult {
  path: string;
  size: number;
  entries: { entry: string; size: number }[];
  manifest: Record<string, unknown>;
}
