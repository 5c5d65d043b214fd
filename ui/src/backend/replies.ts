// Written by ui/tools/reply-types.mjs from the back end's command table:
// run `npm run replies` after a build that changed a reply. Do not edit.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A whole number on the wire. */
export type Integer = number;

export interface AppInfo {
  name: string;
  version: string;
  platform: string;
  gdal: GdalStatus;
  cpu_threads: Integer;
  max_threads: Integer;
  default_workers: Integer;
  shell_version: string;
  webview_version: string;
  sqlite_version: string;
}

export interface GdalStatus {
  available: boolean;
  version: string;
  location: string;
  bundled: boolean;
  mbtiles_driver: boolean;
  webp_driver: boolean;
  missing_drivers: string[];
  geos: boolean;
  proj_version: string;
  geos_version: string;
}

export interface CrsInfo {
  input: string;
  name: string | null;
  code: string | null;
  units: string;
  geographic: boolean;
}

export interface RasterInspection {
  path: string;
  file_size: Integer;
  driver: string;
  width: Integer;
  height: Integer;
  band_count: Integer;
  data_type: string;
  bands: RasterBandInfo[];
  has_mask: boolean;
  crs_name: string;
  crs_wkt: string;
  geo_transform: number[];
  bounds_wgs84: [number, number, number, number] | null;
  resolution_m: number | null;
  native_zoom: Integer;
  suggested_min_zoom: Integer;
  suggested_max_zoom: Integer;
}

export interface RasterBandInfo {
  index: Integer;
  data_type: string;
  color_interpretation: string;
  no_data: number | "NaN" | "Infinity" | "-Infinity" | null;
  palette: boolean;
}

export interface VectorSourceInfo {
  path: string;
  file_size: Integer;
  driver: string;
  layers: VectorLayerSummary[];
}

export interface VectorLayerSummary {
  name: string;
  geometry_type: string;
  feature_count: Integer;
  crs_name: string | null;
  crs_code: string | null;
  fields: string[];
}

export interface FileInspection {
  path: string;
  name: string;
  folder: string;
  file_size: Integer;
  modified_ms: Integer | null;
  kind: "raster" | "vector" | "both";
  driver: string;
  driver_long: string;
  sidecars: string[];
  raster: InspectedRaster | null;
  vector: InspectedVector | null;
  warnings: string[];
}

export interface InspectedRaster {
  width: Integer;
  height: Integer;
  band_count: Integer;
  data_type: string;
  bands: InspectedBand[];
  has_mask: boolean;
  crs_name: string;
  crs_code: string | null;
  crs_units: string | null;
  crs_wkt: string;
  pixel_size: [number, number] | null;
  bounds_native: [number, number, number, number] | null;
  bounds_wgs84: [number, number, number, number] | null;
  resolution_m: number | null;
  native_zoom: Integer | null;
  compression: string | null;
  interleave: string | null;
  block_size: [Integer, Integer];
  tiled: boolean;
  overviews: [Integer, Integer][];
  metadata: [string, string][];
}

export interface InspectedBand {
  index: Integer;
  data_type: string;
  color_interpretation: string;
  no_data: number | "NaN" | "Infinity" | "-Infinity" | null;
  palette: boolean;
  overview_count: Integer;
}

export interface InspectedVector {
  layers: InspectedLayer[];
}

export interface InspectedLayer {
  name: string;
  geometry_type: string;
  feature_count: Integer;
  crs_name: string | null;
  crs_code: string | null;
  crs_units: string | null;
  fid_column: string | null;
  bounds_native: [number, number, number, number] | null;
  bounds_wgs84: [number, number, number, number] | null;
  fields: InspectedField[];
  spatial_index: boolean | null;
}

export interface InspectedField {
  name: string;
  kind: string;
  width: Integer | null;
  alias: string | null;
}

export interface BackupInfo {
  id: string;
  zip_path: string;
  zip_size: Integer;
  legacy: boolean;
  data_format_version: string;
  app_version: string;
  export_timestamp: string | null;
  surveyor_name: string;
  device: string;
  session_title: string;
  session_description: string | null;
  start_time: string | null;
  end_time: string | null;
  content_summary: Json;
  gpkg_file: string;
  gpkg_hash_verified: boolean | null;
  crs: CrsSummary | null;
  layers: LayerInfo[];
  photo_count: Integer;
  video_count: Integer;
  reference_layers: ReferenceLayerInfo[];
  basemaps: BasemapInfo[];
  tilesets: TilesetInfo[];
  files: FileEntry[];
  warnings: string[];
  metadata: Json | null;
  remote_media: RemoteMedia | null;
  slice: string | null;
}

export interface CrsSummary {
  code: string;
  name: string;
  geographic: boolean;
  units: string | null;
  source: "default" | "metadata" | "geopackage";
}

export interface LayerInfo {
  source: string;
  table: string;
  identifier: string;
  description: string;
  data_type: string;
  geometry_column: string | null;
  geometry_type: string | null;
  srs_id: Integer | null;
  feature_count: Integer;
  bounds: [number, number, number, number] | null;
  native_bounds: [number, number, number, number] | null;
  crs_name: string | null;
  crs_code: string | null;
  crs_geographic: boolean;
  crs_units: string | null;
  wgs84: boolean;
  unmappable_reason: string | null;
  fid_column: string;
  has_rtree: boolean;
  rtree_table: string | null;
  min_zoom: Integer;
  text_columns: string[];
  mappable: boolean;
  columns: string[];
  attr_keys: string[];
  search_indexed: boolean;
  display_name: string;
  colour: string | null;
  json_column: string | null;
  fields: FieldInfo[];
  media_fields: MediaField[];
  label_column: string | null;
  parent_table: string | null;
}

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

export interface ReferenceLayerInfo {
  file: string;
  size: Integer;
  metadata: Record<string, Json> | null;
}

export interface BasemapInfo {
  file: string;
  info: MbtilesSummary;
}

export interface MbtilesSummary {
  name: string | null;
  format: string | null;
  bounds: [number, number, number, number] | null;
  min_zoom: Integer | null;
  max_zoom: Integer | null;
  tile_count: Integer;
  metadata: Record<string, string>;
  is_vector: boolean;
  vector_layers: MbtilesVectorLayer[];
}

export interface MbtilesVectorLayer {
  id: string;
  minzoom: Integer | null;
  maxzoom: Integer | null;
  fields: string[];
}

export interface TilesetInfo {
  file: string;
  index: Integer;
  info: MbtilesSummary;
  is_vector: boolean;
  role: "basemap" | "reference";
  manifest: Record<string, Json> | null;
}

export interface FileEntry {
  path: string;
  size: Integer;
  kind: string;
}

export interface RemoteMedia {
  site_id: string;
  media_route: string;
}

export interface RowPage {
  rows: Record<string, Json>[];
  total: Integer;
  page: Integer;
  page_size: Integer;
  columns: string[];
}

export interface Feature {
  fid: Integer;
  properties: Record<string, Json>;
  geometry: Json | null;
  native_geometry: Json | null;
}

export interface TileJson {
  source: string;
  table: string;
  bounds: [number, number, number, number];
  minzoom: Integer;
  maxzoom: Integer;
  geometry_type: string | null;
  fields: string[];
}

export interface IdentifyHit {
  source: string;
  table: string;
  fid: Integer;
  geometry_rank: Integer;
  distance_m: number;
  size_m: number;
  title: string | null;
  properties: Record<string, Json>;
  lon: number | null;
  lat: number | null;
  x: number | null;
  y: number | null;
}

export interface SearchHit {
  source: string;
  table: string;
  fid: Integer;
  title: string | null;
  snippet: string;
  lon: number | null;
  lat: number | null;
  rank: number;
}

export interface MediaItem {
  kind: "photo" | "video";
  source: string;
  table: string;
  fid: Integer;
  field: string | null;
  field_label: string | null;
  layer_name: string;
  seq: Integer;
  path: string | null;
  label: string | null;
  text: string | null;
  description: string | null;
  tags: string | null;
  captured_at: string | null;
  heading: number | null;
  duration: Integer | null;
  file_size: Integer | null;
  lon: number;
  lat: number;
  thumbnail_base64: string | null;
  qv_source?: string;
}

export interface TimelineEntry {
  table: string;
  fid: Integer;
  t: string;
}

export interface CheckReport {
  findings: Finding[];
  errors: Integer;
  warnings: Integer;
  infos: Integer;
  layers_checked: Integer;
  rows_checked: Integer;
  media_checked: Integer;
  elapsed_ms: Integer;
}

export interface Finding {
  kind: string;
  severity: "error" | "warning" | "info";
  table: string;
  fid: Integer | null;
  label: string | null;
  message: string;
}

export interface DuplicateSearch {
  pairs: DuplicatePair[];
  metres: number;
  hours: number;
  truncated: boolean;
}

export interface DuplicatePair {
  table: string;
  display_name: string;
  a_fid: Integer;
  b_fid: Integer;
  a_label: string | null;
  b_label: string | null;
  metres: number;
  hours: number | null;
  lon: number;
  lat: number;
  a_source: string | null;
  b_source: string | null;
}

export interface RasterInfo {
  id: string;
  path: string;
  kind: "geotiff" | "mbtiles";
  name: string;
  file_size: Integer;
  width: Integer;
  height: Integer;
  band_count: Integer;
  data_type: string;
  crs_name: string;
  resolution_m: number | null;
  bounds: [number, number, number, number];
  min_zoom: Integer;
  max_zoom: Integer;
  native_zoom: Integer;
  ready: boolean;
  tile_count: Integer | null;
  tile_format: string | null;
  warnings: string[];
}

export interface MbtilesResult {
  output_path: string;
  file_size: Integer;
  tile_count: Integer;
  format: string;
  min_zoom: Integer;
  max_zoom: Integer;
  bounds: [number, number, number, number] | null;
  warnings: string[];
}

export interface CogResult {
  output_path: string;
  file_size: Integer;
  width: Integer;
  height: Integer;
  bounds: [number, number, number, number];
  warnings: string[];
}

export interface VectorFileInfo {
  id: string;
  path: string;
  name: string;
  driver: string;
  converted: boolean;
  layers: LayerInfo[];
  warnings: string[];
  media_folder?: string;
}

export interface VectorFieldInfo {
  name: string;
  numeric: boolean;
}

export interface FieldStats {
  field: string;
  numeric: boolean;
  count: Integer;
  distinct: Integer;
  values: ValueCount[];
  min: number | null;
  max: number | null;
  percentiles: number[];
}

export interface ValueCount {
  value: Json;
  count: Integer;
}

export interface TileCacheInfo {
  path: string;
  bytes: Integer;
}

export interface DownloadResult {
  path: string;
  bytes: Integer;
}

export interface ConvertResult {
  output: string;
  files: string[];
  file_size: Integer;
  layers: ConvertedLayer[];
  raster: [Integer, Integer] | null;
  warnings: string[];
}

export interface ConvertedLayer {
  name: string;
  feature_count: Integer;
  file: string;
}

export interface CombineResult {
  output: string;
  file_size: Integer;
  layers: CombinedLayer[];
  warnings: string[];
}

export interface CombinedLayer {
  source: string;
  name: string;
  feature_count: Integer;
}

export interface ClipPolygonsResult {
  path: string;
  layers: string[];
  feature_count: Integer;
  skipped: Integer;
  crs_name: string | null;
  bounds: [number, number, number, number];
  geojson: Json;
  warnings: string[];
}

export interface MergePreview {
  sources: MergeSourceSummary[];
  tables: MergeTable[];
  conflicts: string[];
}

export interface MergeSourceSummary {
  path: string;
  title: string;
  surveyor: string;
  layers: Record<string, Integer>;
  photos: Integer;
  videos: Integer;
  crs: string | null;
  warnings: string[];
}

export interface MergeTable {
  table: string;
  name: string;
  geometry_type: string;
  counts: Record<string, Integer>;
  columns: string[];
}

export interface MergeResult {
  path: string;
  tables: Integer;
  features: Integer;
  media_copied: Integer;
  warnings: string[];
}

export interface HandoffResult {
  folder: string;
  outputs: HandoffOutput[];
  photos_copied: Integer;
  warnings: string[];
}

export interface HandoffOutput {
  kind: string;
  path: string;
  files: Integer;
}

export interface BundleInspection {
  path: string;
  size: Integer;
  manifest: Record<string, Json>;
  entries: BundleEntryInfo[];
  warnings: string[];
}

export interface BundleEntryInfo {
  name: string;
  size: Integer;
  compressed: Integer;
}

export interface BundleVerification {
  checked: Integer;
  mismatch: string | null;
  ok: boolean;
}

export interface BundleBuildResult {
  path: string;
  size: Integer;
  entries: BuiltEntry[];
  manifest: Record<string, Json>;
}

export interface BuiltEntry {
  entry: string;
  size: Integer;
}

export interface CsvReading {
  definitions: CsvDefinition[];
  diagnostics: Diagnostic[];
  separator: "comma" | "tab";
}

export interface CsvDefinition {
  kind: "layer" | "form";
  name?: string;
  geometry?: "point" | "line" | "polygon";
  table_slug: string;
  fields: FieldDefinition[];
  csv: string;
}

export interface FieldDefinition {
  id: string;
  type: string;
  label: string;
  hint?: string;
  required?: boolean;
  default?: Json;
  maxlen?: Integer;
  min?: number;
  max?: number;
  decimal?: Integer;
  options?: FieldOption[];
  multi?: boolean;
  max_media?: Integer;
  order: Integer;
}

export interface FieldOption {
  value: string;
  label: string;
}

export interface Diagnostic {
  line?: Integer;
  field?: string;
  severity: "error" | "warning";
  code: "empty" | "name_empty" | "name_too_long" | "name_duplicate" | "geometry_unknown" | "geometry_on_form" | "geometry_after_fields" | "geometry_repeated" | "geometry_missing" | "name_unusable" | "no_fields" | "many_fields" | "quote_unclosed" | "quote_stray" | "columns_too_few" | "columns_ignored" | "value_control" | "value_unrepresentable" | "id_empty" | "id_invalid" | "id_too_long" | "id_reserved" | "id_built_in" | "built_in_skipped" | "id_duplicate" | "type_empty" | "type_unknown" | "label_empty" | "label_too_long" | "label_duplicate" | "required_invalid" | "validations_in_options_column" | "options_missing" | "options_ignored" | "choice_value_empty" | "choice_duplicate" | "validation_malformed" | "validation_repeated" | "validation_unknown" | "validation_not_applicable" | "maxlen_invalid" | "min_invalid" | "max_invalid" | "decimal_invalid" | "multi_invalid" | "min_above_max" | "default_ignored" | "default_not_number" | "default_rating" | "default_checkbox" | "default_date" | "default_time" | "default_date_time" | "default_not_a_choice" | "default_too_long" | "default_below_min" | "default_above_max";
  message: string;
}

export interface ConvertProgress {
  job_id: string;
  phase: string;
  percent: Integer;
}

export interface RasterProgress {
  job_id: string;
  percent: Integer;
}

export interface DownloadProgress {
  job_id: string;
  bytes: Integer;
  total: Integer | null;
}

export interface VectorOpenProgress {
  path: string;
  phase: "reading" | "indexing" | "opening";
}

/** What each command replies. */
export interface CommandReplies {
  app_info: AppInfo;
  gdal_status: GdalStatus;
  save_file: Integer;
  data_folder: string;
  set_data_folder: null;
  set_max_threads: Integer;
  take_pending_open: string | null;
  read_text_file: string;
  read_definition_text: string;
  file_exists: boolean;
  pick_open: string[];
  pick_save: string | null;
  crs_info: CrsInfo;
  inspect_raster: RasterInspection;
  inspect_vector: VectorSourceInfo;
  inspect_file: FileInspection;
  open_backup: BackupInfo;
  close_backup: null;
  list_files: FileEntry[];
  list_tilesets: TilesetInfo[];
  query_rows: RowPage;
  get_row: Feature;
  layer_tilejson: TileJson;
  identify: IdentifyHit[];
  search: SearchHit[];
  index_layer: Integer;
  list_media: MediaItem[];
  list_timeline: TimelineEntry[];
  check_survey: CheckReport;
  survey_duplicates: DuplicateSearch;
  open_raster: RasterInfo;
  prepare_raster: RasterInfo;
  close_raster: null;
  convert_raster: MbtilesResult;
  estimate_tiles: Integer;
  export_cog: CogResult;
  open_vector_layers: VectorFileInfo;
  close_vector_layers: null;
  vector_layer_fields: VectorFieldInfo[];
  vector_layer_tilejson: TileJson;
  vector_layer_row: Feature;
  vector_layer_rows: RowPage;
  vector_field_stats: FieldStats;
  identify_vector_layers: IdentifyHit[];
  register_web_layer: null;
  unregister_web_layer: null;
  tile_cache_info: TileCacheInfo;
  clear_tile_cache: Integer;
  fetch_capabilities: string;
  download_dataset: DownloadResult;
  convert_file: ConvertResult;
  clip_vector_layers: CombineResult;
  combine_vectors: CombineResult;
  read_polygons: ClipPolygonsResult;
  merge_preview: MergePreview;
  merge_surveys: MergeResult;
  handoff_survey: HandoffResult;
  inspect_bundle: BundleInspection;
  verify_bundle: BundleVerification;
  read_bundle_text: string;
  extract_bundle_entry: string;
  write_bundle: BundleBuildResult;
  read_definitions_csv: CsvReading;
  layer_to_csv: string;
  layer_problems: string[];
  dbf_names: [string, string][];
  layer_slug: string;
}

/** What each event carries. */
export interface EventPayloads {
  "convert:progress": ConvertProgress;
  "raster:progress": RasterProgress;
  "download:progress": DownloadProgress;
  "vector:open": VectorOpenProgress;
}
