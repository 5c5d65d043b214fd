// Whole reply records for the page's tests: every key the back end writes,
// with neutral values, so a test states only what it is about.
import type { BackupInfo, LayerInfo } from "./types";

export function layerInfo(over: Partial<LayerInfo> = {}): LayerInfo {
  return {
    source: "survey", table: "t", identifier: "t", description: "", data_type: "features", geometry_column: "geom",
    geometry_type: "POINT", srs_id: 4326, feature_count: 0, bounds: null, native_bounds: null, crs_name: null,
    crs_code: null, crs_geographic: true, crs_units: null, wgs84: true, unmappable_reason: null, fid_column: "fid",
    has_rtree: false, rtree_table: null, min_zoom: 0, text_columns: [], mappable: true, columns: [], attr_keys: [],
    search_indexed: false, display_name: "t", colour: null, json_column: null, fields: [], media_fields: [],
    label_column: null, parent_table: null, ...over,
  };
}

export function backupInfo(over: Partial<BackupInfo> = {}): BackupInfo {
  return {
    id: "a", zip_path: "/x/s.ketlo", zip_size: 0, legacy: false, data_format_version: "1.0", app_version: "1.0",
    export_timestamp: null, surveyor_name: "", device: "", session_title: "", session_description: null,
    start_time: null, end_time: null, content_summary: null, gpkg_file: "survey.gpkg", gpkg_hash_verified: null,
    crs: null, layers: [], photo_count: 0, video_count: 0, reference_layers: [], basemaps: [], tilesets: [], files: [],
    warnings: [], metadata: null, remote_media: null, slice: null, ...over,
  };
}
