// Every command the page sends, with its exact argument object. Top-level
// argument keys are the dispatcher's camelCase parameter names ("jobId",
// "defaultKind"); nested records keep the back end's snake_case keys.

import type { EventHandler, Unsubscribe } from "./events";
import type { InvokeArgs, InvokeOptions, Transport } from "./transport";
import type {
  BBox,
  BuildPlan,
  CogOptions,
  CombineOptions,
  CommandReplies,
  ConvertOptions,
  ConvertProgress,
  ConvertRequest,
  DownloadProgress,
  HandoffRequest,
  IdentifyTable,
  LayerDefinition,
  MergeRequest,
  PickOptions,
  RasterProgress,
  RowQuery,
  VectorClipOptions,
  VectorOpenProgress,
  WebSource,
} from "./types";

export type Bytes = Uint8Array | ArrayBuffer;

/** A command's call, its answer typed by what the command table says it replies. */
function invoke<K extends keyof CommandReplies>(
  t: Transport,
  command: K,
  args?: InvokeArgs,
  options?: InvokeOptions,
): Promise<CommandReplies[K]> {
  return t.invoke<CommandReplies[K]>(command, args, options);
}

export function makeSystemApi(t: Transport) {
  return {
    appInfo: () => invoke(t, "app_info"),
    gdalStatus: () => invoke(t, "gdal_status"),
    setMaxThreads: (threads: number | null) => invoke(t, "set_max_threads", { threads }),
    takePendingOpen: () => invoke(t, "take_pending_open"),
    // The bytes are the body itself; a header carries only printable ASCII,
    // hence the encoded path.
    saveFile: (path: string, bytes: Bytes) =>
      invoke(t, "save_file", bytes, { headers: { "x-path": encodeURIComponent(path) } }),
    readTextFile: (path: string) => invoke(t, "read_text_file", { path }),
    /** A picked .csv, .tsv or .txt of at most 4 MiB, as UTF-8 text without its BOM. */
    readDefinitionText: (path: string) => invoke(t, "read_definition_text", { path }),
    fileExists: (path: string) => invoke(t, "file_exists", { path }),
  };
}

export function makeConvertApi(t: Transport) {
  return {
    inspect: (path: string) => invoke(t, "inspect_raster", { path }),
    estimateTiles: (bounds: BBox, minZoom: number, maxZoom: number) =>
      invoke(t, "estimate_tiles", {
        request: { bounds, min_zoom: minZoom, max_zoom: maxZoom },
      }),
    run: (jobId: string, options: ConvertOptions) =>
      invoke(t, "convert_raster", { jobId, options }),
    onProgress: (jobId: string, handler: EventHandler<ConvertProgress>): Promise<Unsubscribe> =>
      t.subscribe("convert:progress", { jobId }, handler),
    fileInfo: (path: string) => invoke(t, "inspect_file", { path }),
    file: (jobId: string, request: ConvertRequest) =>
      invoke(t, "convert_file", { jobId, request }),
    crsInfo: (input: string) => invoke(t, "crs_info", { input }),
    inspectVector: (path: string) => invoke(t, "inspect_vector", { path }),
    combineVectors: (options: CombineOptions) =>
      invoke(t, "combine_vectors", { options }),
  };
}

export function makeMapLayersApi(t: Transport) {
  return {
    open: (path: string) => invoke(t, "open_raster", { path }),
    prepare: (id: string, jobId: string) => invoke(t, "prepare_raster", { id, jobId }),
    onPrepareProgress: (
      jobId: string,
      handler: EventHandler<RasterProgress>,
    ): Promise<Unsubscribe> => t.subscribe("raster:progress", { jobId }, handler),
    close: (id: string) => invoke(t, "close_raster", { id }),
    readPolygons: (path: string) => invoke(t, "read_polygons", { path }),
    exportCog: (jobId: string, options: CogOptions) =>
      invoke(t, "export_cog", { jobId, options }),
    openVectorLayers: (path: string) => invoke(t, "open_vector_layers", { path }),
    closeVectorLayers: (id: string) => invoke(t, "close_vector_layers", { id }),
    vectorLayerTileJson: (id: string, table: string) =>
      invoke(t, "vector_layer_tilejson", { id, table }),
    onVectorOpen: (path: string, handler: EventHandler<VectorOpenProgress>): Promise<Unsubscribe> =>
      t.subscribe("vector:open", { path }, handler),
    vectorLayerFields: (id: string, table: string) =>
      invoke(t, "vector_layer_fields", { id, table }),
    vectorLayerRows: (id: string, table: string, query: RowQuery) =>
      invoke(t, "vector_layer_rows", { id, table, query }),
    vectorLayerRow: (id: string, table: string, fid: number) =>
      invoke(t, "vector_layer_row", { id, table, fid }),
    identifyVectorLayers: (id: string, lon: number, lat: number, zoom: number, tables: string[]) =>
      invoke(t, "identify_vector_layers", { id, lon, lat, zoom, tables }),
    vectorFieldStats: (id: string, table: string, field: string) =>
      invoke(t, "vector_field_stats", { id, table, field }),
    clipVectorLayers: (jobId: string, options: VectorClipOptions) =>
      invoke(t, "clip_vector_layers", { jobId, options }),
  };
}

export function makeWebLayersApi(t: Transport) {
  return {
    fetchCapabilities: (url: string) => invoke(t, "fetch_capabilities", { url }),
    register: (id: string, source: WebSource) =>
      invoke(t, "register_web_layer", { id, source }),
    unregister: (id: string) => invoke(t, "unregister_web_layer", { id }),
  };
}

export function makeDownloadsApi(t: Transport) {
  return {
    fetch: (jobId: string, url: string, kind: "vector" | "raster", root: string | null) =>
      invoke(t, "download_dataset", { jobId, url, kind, root }),
    onProgress: (jobId: string, handler: EventHandler<DownloadProgress>): Promise<Unsubscribe> =>
      t.subscribe("download:progress", { jobId }, handler),
    folder: () => invoke(t, "data_folder"),
    setFolder: (path: string | null) => invoke(t, "set_data_folder", { path }),
    tileCacheInfo: () => invoke(t, "tile_cache_info"),
    clearTileCache: () => invoke(t, "clear_tile_cache"),
  };
}

export function makeDialogs(t: Transport) {
  return {
    open: (options: PickOptions) => invoke(t, "pick_open", { options }),
    save: (options: PickOptions) => invoke(t, "pick_save", { options }),
  };
}

export function makeSurveysApi(t: Transport) {
  return {
    check: (id: string) => invoke(t, "check_survey", { id }),
    duplicates: (id: string, metres?: number, hours?: number) =>
      invoke(t, "survey_duplicates", { id, metres, hours }),
    handoff: (jobId: string, request: HandoffRequest) =>
      invoke(t, "handoff_survey", { jobId, request }),
    open: (path: string) => invoke(t, "open_backup", { path }),
    close: (id: string) => invoke(t, "close_backup", { id }),
    queryRows: (id: string, table: string, query: RowQuery, source = "survey") =>
      invoke(t, "query_rows", { id, source, table, query }),
    getRow: (id: string, table: string, fid: number, source = "survey", thumbs = false) =>
      invoke(t, "get_row", { id, source, table, fid, thumbs }),
    search: (id: string, text: string, limit = 50) =>
      invoke(t, "search", { id, text, limit }),
    identify: (id: string, lon: number, lat: number, zoom: number, tables: IdentifyTable[]) =>
      invoke(t, "identify", { id, lon, lat, zoom, tables }),
    indexLayer: (id: string, table: string, source = "survey") =>
      invoke(t, "index_layer", { id, source, table }),
    tilesets: (id: string) => invoke(t, "list_tilesets", { id }),
    layerTileJson: (id: string, table: string, source = "survey") =>
      invoke(t, "layer_tilejson", { id, source, table }),
    media: (id: string) => invoke(t, "list_media", { id }),
    files: (id: string) => invoke(t, "list_files", { id }),
    timeline: (id: string) => invoke(t, "list_timeline", { id }),
  };
}

export function makeMergeApi(t: Transport) {
  return {
    preview: (sources: string[]) => invoke(t, "merge_preview", { sources }),
    merge: (jobId: string, request: MergeRequest) =>
      invoke(t, "merge_surveys", { jobId, request }),
  };
}

export function makeBundlesApi(t: Transport) {
  return {
    inspect: (path: string) => invoke(t, "inspect_bundle", { path }),
    verify: (path: string) => invoke(t, "verify_bundle", { path }),
    readText: (path: string, entry: string) =>
      invoke(t, "read_bundle_text", { path, entry }),
    extract: (path: string, entry: string) =>
      invoke(t, "extract_bundle_entry", { path, entry }),
    readCsv: (csv: string, defaultKind: "layer" | "form") =>
      invoke(t, "read_definitions_csv", { csv, defaultKind }),
    layerToCsv: (definition: LayerDefinition) =>
      invoke(t, "layer_to_csv", { definition }),
    layerProblems: (definition: LayerDefinition) =>
      invoke(t, "layer_problems", { definition }),
    dbfNames: (ids: string[]) => invoke(t, "dbf_names", { ids }),
    slug: (name: string, taken: string[]) => invoke(t, "layer_slug", { name, taken }),
    write: (jobId: string, plan: BuildPlan) =>
      invoke(t, "write_bundle", { jobId, plan }),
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
