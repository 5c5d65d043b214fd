// Every client method with the command and argument object it must send:
// the table that api.test.ts holds the client to and contract.test.ts holds
// against the back end's own command table.
import { makeApis } from "./api";
import { makeShell } from "./shell";
import type { InvokeArgs, InvokeOptions, Transport } from "./transport";

export type Sent =
  | { invoke: string; args: InvokeArgs | undefined; options?: InvokeOptions }
  | { subscribe: string; filter: object };

function fakeTransport() {
  const sent: Sent[] = [];
  const transport: Transport = {
    invoke: async (command, args, options) => {
      sent.push(options ? { invoke: command, args, options } : { invoke: command, args });
      return null as never;
    },
    subscribe: async (event, filter) => {
      sent.push({ subscribe: event, filter });
      return () => {};
    },
  };
  return { sent, transport };
}

export const { sent, transport } = fakeTransport();
export const api = makeApis(transport);
export const shell = makeShell(transport);

const q = { page: 0, page_size: 100, sort_column: "name", sort_desc: true };
export const bytes = new Uint8Array([1, 2, 3]);
const plan = { out_path: "/o/b.ketlo", title: "B" };
const def = { name: "Trees", fields: [] };

// [call, command, arguments sent]; `undefined` where a command takes none.
export const calls: [string, () => unknown, string, unknown][] = [
  ["systemApi.appInfo", () => api.systemApi.appInfo(), "app_info", undefined],
  ["systemApi.gdalStatus", () => api.systemApi.gdalStatus(), "gdal_status", undefined],
  ["systemApi.setMaxThreads", () => api.systemApi.setMaxThreads(null), "set_max_threads", { threads: null }],
  ["systemApi.takePendingOpen", () => api.systemApi.takePendingOpen(), "take_pending_open", undefined],
  ["systemApi.readTextFile", () => api.systemApi.readTextFile("/p.qvrd"), "read_text_file", { path: "/p.qvrd" }],
  ["systemApi.readDefinitionText", () => api.systemApi.readDefinitionText("/d.csv"), "read_definition_text", { path: "/d.csv" }],
  ["systemApi.fileExists", () => api.systemApi.fileExists("/a"), "file_exists", { path: "/a" }],

  ["convertApi.inspect", () => api.convertApi.inspect("/r.tif"), "inspect_raster", { path: "/r.tif" }],
  ["convertApi.estimateTiles", () => api.convertApi.estimateTiles([1, 2, 3, 4], 5, 12), "estimate_tiles",
    { request: { bounds: [1, 2, 3, 4], min_zoom: 5, max_zoom: 12 } }],
  ["convertApi.run", () => api.convertApi.run("j", { input_path: "i", output_path: "o", format: "png", min_zoom: 1, max_zoom: 2 }),
    "convert_raster", { jobId: "j", options: { input_path: "i", output_path: "o", format: "png", min_zoom: 1, max_zoom: 2 } }],
  ["convertApi.fileInfo", () => api.convertApi.fileInfo("/f"), "inspect_file", { path: "/f" }],
  ["convertApi.file", () => api.convertApi.file("j", { input: "i", output: "o", format: "GPKG", zip: false }),
    "convert_file", { jobId: "j", request: { input: "i", output: "o", format: "GPKG", zip: false } }],
  ["convertApi.crsInfo", () => api.convertApi.crsInfo("EPSG:2056"), "crs_info", { input: "EPSG:2056" }],
  ["convertApi.inspectVector", () => api.convertApi.inspectVector("/v"), "inspect_vector", { path: "/v" }],
  ["convertApi.combineVectors", () => api.convertApi.combineVectors({ inputs: ["a"], output: "o", to_wgs84: true }),
    "combine_vectors", { options: { inputs: ["a"], output: "o", to_wgs84: true } }],

  ["mapLayersApi.open", () => api.mapLayersApi.open("/r.tif"), "open_raster", { path: "/r.tif" }],
  ["mapLayersApi.prepare", () => api.mapLayersApi.prepare("r1", "j"), "prepare_raster", { id: "r1", jobId: "j" }],
  ["mapLayersApi.close", () => api.mapLayersApi.close("r1"), "close_raster", { id: "r1" }],
  ["mapLayersApi.readPolygons", () => api.mapLayersApi.readPolygons("/c.geojson"), "read_polygons", { path: "/c.geojson" }],
  ["mapLayersApi.exportCog", () => api.mapLayersApi.exportCog("j", { input_path: "i", output_path: "o", compression: "zstd" }),
    "export_cog", { jobId: "j", options: { input_path: "i", output_path: "o", compression: "zstd" } }],
  ["mapLayersApi.openVectorLayers", () => api.mapLayersApi.openVectorLayers("/v.shp"), "open_vector_layers", { path: "/v.shp" }],
  ["mapLayersApi.closeVectorLayers", () => api.mapLayersApi.closeVectorLayers("s"), "close_vector_layers", { id: "s" }],
  ["mapLayersApi.vectorLayerTileJson", () => api.mapLayersApi.vectorLayerTileJson("s", "t"), "vector_layer_tilejson", { id: "s", table: "t" }],
  ["mapLayersApi.vectorLayerFields", () => api.mapLayersApi.vectorLayerFields("s", "t"), "vector_layer_fields", { id: "s", table: "t" }],
  ["mapLayersApi.vectorLayerRows", () => api.mapLayersApi.vectorLayerRows("s", "t", q), "vector_layer_rows", { id: "s", table: "t", query: q }],
  ["mapLayersApi.vectorLayerRow", () => api.mapLayersApi.vectorLayerRow("s", "t", 7), "vector_layer_row", { id: "s", table: "t", fid: 7 }],
  ["mapLayersApi.identifyVectorLayers", () => api.mapLayersApi.identifyVectorLayers("s", 8.5, 47.1, 14, ["t"]),
    "identify_vector_layers", { id: "s", lon: 8.5, lat: 47.1, zoom: 14, tables: ["t"] }],
  ["mapLayersApi.vectorFieldStats", () => api.mapLayersApi.vectorFieldStats("s", "t", "f"), "vector_field_stats", { id: "s", table: "t", field: "f" }],
  ["mapLayersApi.clipVectorLayers", () => api.mapLayersApi.clipVectorLayers("j", { sources: [{ id: "s", tables: ["t"] }], output: "o.gpkg" }),
    "clip_vector_layers", { jobId: "j", options: { sources: [{ id: "s", tables: ["t"] }], output: "o.gpkg" } }],

  ["webLayersApi.fetchCapabilities", () => api.webLayersApi.fetchCapabilities("https://x/wms"), "fetch_capabilities", { url: "https://x/wms" }],
  ["webLayersApi.register", () => api.webLayersApi.register("w", { kind: "wms", url: "u", layers: "l", format: "image/png" }),
    "register_web_layer", { id: "w", source: { kind: "wms", url: "u", layers: "l", format: "image/png" } }],
  ["webLayersApi.unregister", () => api.webLayersApi.unregister("w"), "unregister_web_layer", { id: "w" }],

  ["downloadsApi.fetch", () => api.downloadsApi.fetch("j", "https://x/d.zip", "vector", null), "download_dataset",
    { jobId: "j", url: "https://x/d.zip", kind: "vector", root: null }],
  ["downloadsApi.folder", () => api.downloadsApi.folder(), "data_folder", undefined],
  ["downloadsApi.setFolder", () => api.downloadsApi.setFolder(null), "set_data_folder", { path: null }],
  ["downloadsApi.tileCacheInfo", () => api.downloadsApi.tileCacheInfo(), "tile_cache_info", undefined],
  ["downloadsApi.clearTileCache", () => api.downloadsApi.clearTileCache(), "clear_tile_cache", undefined],

  ["dialogs.open", () => api.dialogs.open({ title: "Open", multiple: true, filters: [{ name: "All", extensions: ["*"] }] }),
    "pick_open", { options: { title: "Open", multiple: true, filters: [{ name: "All", extensions: ["*"] }] } }],
  ["dialogs.save", () => api.dialogs.save({ defaultPath: "/h/r.pdf" }), "pick_save", { options: { defaultPath: "/h/r.pdf" } }],

  ["surveysApi.check", () => api.surveysApi.check("b"), "check_survey", { id: "b" }],
  ["surveysApi.duplicates", () => api.surveysApi.duplicates("b", 5, 24), "survey_duplicates", { id: "b", metres: 5, hours: 24 }],
  ["surveysApi.handoff", () => api.surveysApi.handoff("handoff-1", { backup_id: "b", output: "/o", gpkg: true, shapefile: false, geojson: false, csv: true, photos: true }),
    "handoff_survey", { jobId: "handoff-1", request: { backup_id: "b", output: "/o", gpkg: true, shapefile: false, geojson: false, csv: true, photos: true } }],
  ["surveysApi.open", () => api.surveysApi.open("/s.ketlo"), "open_backup", { path: "/s.ketlo" }],
  ["surveysApi.close", () => api.surveysApi.close("b"), "close_backup", { id: "b" }],
  ["surveysApi.queryRows, default source", () => api.surveysApi.queryRows("b", "t", q), "query_rows", { id: "b", source: "survey", table: "t", query: q }],
  ["surveysApi.queryRows, reference", () => api.surveysApi.queryRows("b", "t", q, "ref.gpkg"), "query_rows", { id: "b", source: "ref.gpkg", table: "t", query: q }],
  ["surveysApi.getRow, defaults", () => api.surveysApi.getRow("b", "t", 3), "get_row", { id: "b", source: "survey", table: "t", fid: 3, thumbs: false }],
  ["surveysApi.getRow, thumbs", () => api.surveysApi.getRow("b", "t", 3, "r", true), "get_row", { id: "b", source: "r", table: "t", fid: 3, thumbs: true }],
  ["surveysApi.search", () => api.surveysApi.search("b", "oak"), "search", { id: "b", text: "oak", limit: 50 }],
  ["surveysApi.identify", () => api.surveysApi.identify("b", 1, 2, 16, [{ source: "survey", table: "t" }]),
    "identify", { id: "b", lon: 1, lat: 2, zoom: 16, tables: [{ source: "survey", table: "t" }] }],
  ["surveysApi.indexLayer", () => api.surveysApi.indexLayer("b", "t"), "index_layer", { id: "b", source: "survey", table: "t" }],
  ["surveysApi.tilesets", () => api.surveysApi.tilesets("b"), "list_tilesets", { id: "b" }],
  ["surveysApi.layerTileJson", () => api.surveysApi.layerTileJson("b", "t"), "layer_tilejson", { id: "b", source: "survey", table: "t" }],
  ["surveysApi.media", () => api.surveysApi.media("b"), "list_media", { id: "b" }],
  ["surveysApi.files", () => api.surveysApi.files("b"), "list_files", { id: "b" }],
  ["surveysApi.timeline", () => api.surveysApi.timeline("b"), "list_timeline", { id: "b" }],

  ["mergeApi.preview", () => api.mergeApi.preview(["/a.ketlo", "/b.ketlo"]), "merge_preview", { sources: ["/a.ketlo", "/b.ketlo"] }],
  ["mergeApi.merge", () => api.mergeApi.merge("j", { out_path: "/m.gpkg", sources: ["/a.ketlo"] }),
    "merge_surveys", { jobId: "j", request: { out_path: "/m.gpkg", sources: ["/a.ketlo"] } }],

  ["bundlesApi.inspect", () => api.bundlesApi.inspect("/b.ketlo"), "inspect_bundle", { path: "/b.ketlo" }],
  ["bundlesApi.verify", () => api.bundlesApi.verify("/b.ketlo"), "verify_bundle", { path: "/b.ketlo" }],
  ["bundlesApi.readText", () => api.bundlesApi.readText("/b.ketlo", "forms/a.csv"), "read_bundle_text", { path: "/b.ketlo", entry: "forms/a.csv" }],
  ["bundlesApi.extract", () => api.bundlesApi.extract("/b.ketlo", "basemaps/m.mbtiles"), "extract_bundle_entry", { path: "/b.ketlo", entry: "basemaps/m.mbtiles" }],
  ["bundlesApi.readCsv", () => api.bundlesApi.readCsv("id,type\n", "form"), "read_definitions_csv", { csv: "id,type\n", defaultKind: "form" }],
  ["bundlesApi.layerToCsv", () => api.bundlesApi.layerToCsv(def), "layer_to_csv", { definition: def }],
  ["bundlesApi.layerProblems", () => api.bundlesApi.layerProblems(def), "layer_problems", { definition: def }],
  ["bundlesApi.dbfNames", () => api.bundlesApi.dbfNames(["a", "a"]), "dbf_names", { ids: ["a", "a"] }],
  ["bundlesApi.slug", () => api.bundlesApi.slug("Trees", ["trees"]), "layer_slug", { name: "Trees", taken: ["trees"] }],
  ["bundlesApi.write", () => api.bundlesApi.write("j", plan), "write_bundle", { jobId: "j", plan }],

  ["shell.openExternal", () => shell.openExternal("https://example.org/"), "__shell/open", { url: "https://example.org/" }],
  ["shell.reveal", () => shell.reveal("/o/out.gpkg"), "__shell/reveal", { path: "/o/out.gpkg" }],
];

