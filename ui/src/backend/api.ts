// Every command the page sends, with its exact argument object. Top-level
// argument keys are the dispatcher's camelCase parameter names ("jobId",
// "defaultKind"); nested records keep the back end's snake_case keys.

import type { EventHandler, Unsubscribe } from "./events";
import type { Transport } from "./transport";
import type {
  AppInfo,
  BackupInfo,
  BBox,
  BuildPlan,
  BundleBuildResult,
  BundleInspection,
  BundleVerification,
  CheckReport,
  CogOptions,
  CogResult,
  CombineOptions,
  ConvertOptions,
  ConvertProgress,
  ConvertRequest,
  ConvertResult,
  CrsInfo,
  DownloadProgress,
  DownloadResult,
  DuplicateReport,
  Feature,
  FieldStats,
  FileEntry,
  FileInspection,
  GdalStatus,
  HandoffRequest,
  HandoffResult,
  IdentifyHit,
  IdentifyTable,
  LayerDefinition,
  LayerWriteResult,
  MbtilesResult,
  MediaItem,
  MergePreview,
  MergeRequest,
  MergeResult,
  PickOptions,
  PolygonsResult,
  RasterInfo,
  RasterInspection,
  RasterProgress,
  RowPage,
  RowQuery,
  SearchHit,
  TileCacheInfo,
  TileJson,
  TilesetInfo,
  TimelineEntry,
  VectorFieldInfo,
  VectorFileInfo,
  VectorInspection,
  VectorClipOptions,
  VectorOpenProgress,
  WebSource,
} from "./types";

export type Bytes = Uint8Array | ArrayBuffer;

export function makeSystemApi(t: Transport) {
  return {
    appInfo: () => t.invoke<AppInfo>("app_info"),
    gdalStatus: () => t.invoke<GdalStatus>("gdal_status"),
    setMaxThreads: (threads: number | null) => t.invoke<number>("set_max_threads", { threads }),
    takePendingOpen: () => t.invoke<string | null>("take_pending_open"),
    // The bytes are the body itself; a header carries only printable ASCII,
    // hence the encoded path.
    saveFile: (path: string, bytes: Bytes) =>
      t.invoke<number>("save_file", bytes, { headers: { "x-path": encodeURIComponent(path) } }),
    readTextFile: (path: string) => t.invoke<string>("read_text_file", { path }),
    /** A picked .csv, .tsv or .txt of at most 4 MiB, as UTF-8 text without its BOM. */
    readDefinitionText: (path: string) => t.invoke<string>("read_definition_text", { path }),
    fileExists: (path: string) => t.invoke<boolean>("file_exists", { path }),
  };
}

export function makeConvertApi(t: Transport) {
  return {
    inspect: (path: string) => t.invoke<RasterInspection>("inspect_raster", { path }),
    estimateTiles: (bounds: BBox, minZoom: number, maxZoom: number) =>
      t.invoke<number>("estimate_tiles", {
        request: { bounds, min_zoom: minZoom, max_zoom: maxZoom },
      }),
    run: (jobId: string, options: ConvertOptions) =>
      t.invoke<MbtilesResult>("convert_raster", { jobId, options }),
    onProgress: (jobId: string, handler: EventHandler<ConvertProgress>): Promise<Unsubscribe> =>
      t.subscribe("convert:progress", { jobId }, handler),
    fileInfo: (path: string) => t.invoke<FileInspection>("inspect_file", { path }),
    file: (jobId: string, request: ConvertRequest) =>
      t.invoke<ConvertResult>("convert_file", { jobId, request }),
    crsInfo: (input: string) => t.invoke<CrsInfo>("crs_info", { input }),
    inspectVector: (path: string) => t.invoke<VectorInspection>("inspect_vector", { path }),
    combineVectors: (options: CombineOptions) =>
      t.invoke<LayerWriteResult>("combine_vectors", { options }),
  };
}

export function makeMapLayersApi(t: Transport) {
  return {
    open: (path: string) => t.invoke<RasterInfo>("open_raster", { path }),
    prepare: (id: string, jobId: string) => t.invoke<RasterInfo>("prepare_raster", { id, jobId }),
    onPrepareProgress: (
      jobId: string,
      handler: EventHandler<RasterProgress>,
    ): Promise<Unsubscribe> => t.subscribe("raster:progress", { jobId }, handler),
    close: (id: string) => t.invoke<null>("close_raster", { id }),
    readPolygons: (path: string) => t.invoke<PolygonsResult>("read_polygons", { path }),
    exportCog: (jobId: string, options: CogOptions) =>
      t.invoke<CogResult>("export_cog", { jobId, options }),
    openVectorLayers: (path: string) => t.invoke<VectorFileInfo>("open_vector_layers", { path }),
    closeVectorLayers: (id: string) => t.invoke<null>("close_vector_layers", { id }),
    vectorLayerTileJson: (id: string, table: string) =>
      t.invoke<TileJson>("vector_layer_tilejson", { id, table }),
    onVectorOpen: (path: string, handler: EventHandler<VectorOpenProgress>): Promise<Unsubscribe> =>
      t.subscribe("vector:open", { path }, handler),
    vectorLayerFields: (id: string, table: string) =>
      t.invoke<VectorFieldInfo[]>("vector_layer_fields", { id, table }),
    vectorLayerRows: (id: string, table: string, query: RowQuery) =>
      t.invoke<RowPage>("vector_layer_rows", { id, table, query }),
    vectorLayerRow: (id: string, table: string, fid: number) =>
      t.invoke<Feature>("vector_layer_row", { id, table, fid }),
    identifyVectorLayers: (id: string, lon: number, lat: number, zoom: number, tables: string[]) =>
      t.invoke<IdentifyHit[]>("identify_vector_layers", { id, lon, lat, zoom, tables }),
    vectorFieldStats: (id: string, table: string, field: string) =>
      t.invoke<FieldStats>("vector_field_stats", { id, table, field }),
    clipVectorLayers: (jobId: string, options: VectorClipOptions) =>
      t.invoke<LayerWriteResult>("clip_vector_layers", { jobId, options }),
  };
}

export function makeWebLayersApi(t: Transport) {
  return {
    fetchCapabilities: (url: string) => t.invoke<string>("fetch_capabilities", { url }),
    register: (id: string, source: WebSource) =>
      t.invoke<null>("register_web_layer", { id, source }),
    unregister: (id: string) => t.invoke<null>("unregister_web_layer", { id }),
  };
}

export function makeDownloadsApi(t: Transport) {
  return {
    fetch: (jobId: string, url: string, kind: "vector" | "raster", root: string | null) =>
      t.invoke<DownloadResult>("download_dataset", { jobId, url, kind, root }),
    onProgress: (jobId: string, handler: EventHandler<DownloadProgress>): Promise<Unsubscribe> =>
      t.subscribe("download:progress", { jobId }, handler),
    folder: () => t.invoke<string>("data_folder"),
    setFolder: (path: string | null) => t.invoke<null>("set_data_folder", { path }),
    tileCacheInfo: () => t.invoke<TileCacheInfo>("tile_cache_info"),
    clearTileCache: () => t.invoke<number>("clear_tile_cache"),
  };
}

export function makeDialogs(t: Transport) {
  return {
    open: (options: PickOptions) => t.invoke<string[]>("pick_open", { options }),
    save: (options: PickOptions) => t.invoke<string | null>("pick_save", { options }),
  };
}

export function makeSurveysApi(t: Transport) {
  return {
    check: (id: string) => t.invoke<CheckReport>("check_survey", { id }),
    duplicates: (id: string, metres?: number, hours?: number) =>
      t.invoke<DuplicateReport>("survey_duplicates", { id, metres, hours }),
    handoff: (jobId: string, request: HandoffRequest) =>
      t.invoke<HandoffResult>("handoff_survey", { jobId, request }),
    open: (path: string) => t.invoke<BackupInfo>("open_backup", { path }),
    close: (id: string) => t.invoke<null>("close_backup", { id }),
    queryRows: (id: string, table: string, query: RowQuery, source = "survey") =>
      t.invoke<RowPage>("query_rows", { id, source, table, query }),
    getRow: (id: string, table: string, fid: number, source = "survey", thumbs = false) =>
      t.invoke<Feature>("get_row", { id, source, table, fid, thumbs }),
    search: (id: string, text: string, limit = 50) =>
      t.invoke<SearchHit[]>("search", { id, text, limit }),
    identify: (id: string, lon: number, lat: number, zoom: number, tables: IdentifyTable[]) =>
      t.invoke<IdentifyHit[]>("identify", { id, lon, lat, zoom, tables }),
    indexLayer: (id: string, table: string, source = "survey") =>
      t.invoke<unknown>("index_layer", { id, source, table }),
    tilesets: (id: string) => t.invoke<TilesetInfo[]>("list_tilesets", { id }),
    layerTileJson: (id: string, table: string, source = "survey") =>
      t.invoke<TileJson>("layer_tilejson", { id, source, table }),
    media: (id: string) => t.invoke<MediaItem[]>("list_media", { id }),
    files: (id: string) => t.invoke<FileEntry[]>("list_files", { id }),
    timeline: (id: string) => t.invoke<TimelineEntry[]>("list_timeline", { id }),
  };
}

export function makeMergeApi(t: Transport) {
  return {
    preview: (sources: string[]) => t.invoke<MergePreview>("merge_preview", { sources }),
    merge: (jobId: string, request: MergeRequest) =>
      t.invoke<MergeResult>("merge_surveys", { jobId, request }),
  };
}

export function makeBundlesApi(t: Transport) {
  return {
    inspect: (path: string) => t.invoke<BundleInspection>("inspect_bundle", { path }),
    verify: (path: string) => t.invoke<BundleVerification>("verify_bundle", { path }),
    readText: (path: string, entry: string) =>
      t.invoke<string>("read_bundle_text", { path, entry }),
    extract: (path: string, entry: string) =>
      t.invoke<string>("extract_bundle_entry", { path, entry }),
    readCsv: (csv: string, defaultKind: "layer" | "form") =>
      t.invoke<unknown>("read_definitions_csv", { csv, defaultKind }),
    layerToCsv: (definition: LayerDefinition) =>
      t.invoke<string>("layer_to_csv", { definition }),
    layerProblems: (definition: LayerDefinition) =>
      t.invoke<string[]>("layer_problems", { definition }),
    dbfNames: (ids: string[]) => t.invoke<[string, string][]>("dbf_names", { ids }),
    slug: (name: string, taken: string[]) => t.invoke<string>("layer_slug", { name, taken }),
    write: (jobId: string, plan: BuildPlan) =>
      t.invoke<BundleBuildResult>("write_bundle", { jobId, plan }),
  };
}

export type SystemApi = ReturnType<typeof makeSystemApi>;
export type ConvertApi = ReturnType<typeof makeConvertApi>;
export type MapLayersApi = ReturnType<typeof makeMapLayersApi>;
export type WebLayersApi = ReturnType<typeof makeWebLayersApi>;
export type DownloadsApi = ReturnType<typeof makeDownloadsApi>;
export type Dialogs = ReturnType<typeof makeDialogs>;
export type SurveysApi = ReturnType<typeof makeSurveysApi>;
export type MergeApi = ReturnType<typeof makeMergeApi>;
export type BundlesApi = ReturnType<typeof makeBundlesApi>;

/** All nine command groups over one transport. */
export function makeApis(t: Transport) {
  return {
    systemApi: makeSystemApi(t),
    convertApi: makeConvertApi(t),
    mapLayersApi: makeMapLayersApi(t),
    webLayersApi: makeWebLayersApi(t),
    downloadsApi: makeDownloadsApi(t),
    dialogs: makeDialogs(t),
    surveysApi: makeSurveysApi(t),
    mergeApi: makeMergeApi(t),
    bundlesApi: makeBundlesApi(t),
  };
}
