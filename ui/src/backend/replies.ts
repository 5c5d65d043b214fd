// Written by ui/tools/reply-types.mjs from the back end's command table:
// run `npm run replies` after a build that changed a reply. Do not edit.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A whole number on the wire. */
export type Integer = number;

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
  app_info: Json;
  gdal_status: Json;
  save_file: Json;
  data_folder: Json;
  set_data_folder: Json;
  set_max_threads: Json;
  take_pending_open: Json;
  read_text_file: Json;
  read_definition_text: Json;
  file_exists: Json;
  pick_open: Json;
  pick_save: Json;
  crs_info: Json;
  inspect_raster: Json;
  inspect_vector: Json;
  inspect_file: Json;
  open_backup: Json;
  close_backup: Json;
  list_files: Json;
  list_tilesets: Json;
  query_rows: Json;
  get_row: Json;
  layer_tilejson: Json;
  identify: Json;
  search: Json;
  index_layer: Json;
  list_media: Json;
  list_timeline: Json;
  check_survey: Json;
  survey_duplicates: Json;
  open_raster: Json;
  prepare_raster: Json;
  close_raster: Json;
  convert_raster: Json;
  estimate_tiles: Json;
  export_cog: Json;
  open_vector_layers: Json;
  close_vector_layers: Json;
  vector_layer_fields: Json;
  vector_layer_tilejson: Json;
  vector_layer_row: Json;
  vector_layer_rows: Json;
  vector_field_stats: Json;
  identify_vector_layers: Json;
  register_web_layer: Json;
  unregister_web_layer: Json;
  tile_cache_info: Json;
  clear_tile_cache: Json;
  fetch_capabilities: Json;
  download_dataset: Json;
  convert_file: Json;
  clip_vector_layers: Json;
  combine_vectors: Json;
  read_polygons: Json;
  merge_preview: Json;
  merge_surveys: Json;
  handoff_survey: Json;
  inspect_bundle: Json;
  verify_bundle: Json;
  read_bundle_text: Json;
  extract_bundle_entry: Json;
  write_bundle: Json;
  read_definitions_csv: Json;
  layer_to_csv: Json;
  layer_problems: Json;
  dbf_names: Json;
  layer_slug: Json;
}

/** What each event carries. */
export interface EventPayloads {
  "convert:progress": ConvertProgress;
  "raster:progress": RasterProgress;
  "download:progress": DownloadProgress;
  "vector:open": VectorOpenProgress;
}
