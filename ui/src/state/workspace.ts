// The workspace: what is open, what shows, and the flows that change it.
// Screens read it through useWorkspace and call the flows below.

import {
  dialogs, errorText, mapLayersApi, surveysApi, systemApi,
  type BackupInfo, type IdentifyHit, type MediaItem, type SearchHit, type RasterInfo, type TileJson, type VectorFileInfo, type LayerInfo,
  type Json,
} from "../backend";
import { vectorCycleColor } from "../lib/colors";
import { fileName, folderOf, joinRelative } from "../lib/paths";
import {
  openedWithout, pathEntry, PROJECT_FILTER, readProject, writeProject, type ProjectFile,
} from "../lib/project";
import { defaultStyle, type DisplayStyle } from "../lib/styles";
import { sanitizeStyle } from "../features/styles/rules";
import { clampDockHeight, DOCK_DEFAULT_HEIGHT, type DockTab } from "../lib/dock";
import { activationVisible, sortHits, surveyKey, tilesetKey } from "../lib/survey";
import { mapHandle } from "../map/handle";
import { createStore, useStore } from "./store";
import { bundleSetup, replaceSetup } from "./bundleSetup";
import { isEmptySetup, readSetup } from "../lib/bundleSetup";

export type Tool = "none" | "measure-line" | "measure-area" | "rectangle" | "polygon" | "select";
export type Panel = "layers" | "clip" | "bundle" | null;
export type Page = "map" | "settings" | "about";

export interface RasterEntry {
  view: RasterInfo;
  version: number;
  opacity: number;
  visible: boolean;
}
export interface VectorLayerEntry {
  key: string;
  sessionId: string;
  table: string;
  layer: LayerInfo;
  tilejson: TileJson;
  style: DisplayStyle;
}
export interface Selection {
  source: string;
  table: string;
  fid: number;
}

export interface VectorHighlight {
  key: string;
  fid: number;
}

export interface DockState {
  tab: DockTab;
  expanded: boolean;
  height: number;
}

export interface WorkspaceState {
  page: Page;
  panel: Panel;
  archives: BackupInfo[];
  active: string | null;
  opening: boolean;
  error: string | null;
  mapError: string | null;
  visible: Set<string>;
  opacity: Record<string, number>;
  hover: Set<string>;
  zoom: number;
  selection: Selection | null;
  vectorSelected: VectorHighlight | null;
  dock: DockState;
  /** `list_media` per archive id, fetched the first time the media tab shows. */
  media: Record<string, MediaItem[]>;
  /** Why `list_media` failed, per archive id (the media tab shows it instead of waiting). */
  mediaErrors: Record<string, string>;
  /** Search hits marked on the map ("Show all on map"). */
  searchHits: SearchHit[] | null;
  /** The identify popup's hits; `ticket` tells one click's answer from the next. */
  hits: { at: [number, number]; list: IdentifyHit[]; ticket: number } | null;
  rasters: RasterEntry[];
  preparing: Record<string, number>;
  vectorFiles: VectorFileInfo[];
  vectorLayers: VectorLayerEntry[];
  adding: { name: string; phase: string; start: number } | null;
  projectPath: string | null;
  tool: Tool;
  compare: boolean;
  /** Rises whenever a drawn shape is finished, changed or deleted. */
  drawVersion: number;
  /** The selection highlight, the user's setting. */
  highlightColor: string;
  basemap: { id: string; opacity: number };
}

export const workspace = createStore<WorkspaceState>({
  page: "map",
  panel: "layers",
  archives: [],
  active: null,
  opening: false,
  error: null,
  mapError: null,
  visible: new Set(),
  opacity: {},
  hover: new Set(),
  zoom: 0,
  selection: null,
  vectorSelected: null,
  dock: { tab: "table", expanded: true, height: DOCK_DEFAULT_HEIGHT },
  media: {},
  mediaErrors: {},
  searchHits: null,
  hits: null,
  rasters: [],
  preparing: {},
  vectorFiles: [],
  vectorLayers: [],
  adding: null,
  projectPath: null,
  tool: "none",
  compare: false,
  drawVersion: 0,
  highlightColor: "#00E5FF",
  basemap: { id: "none", opacity: 1 },
});

export const useWorkspace = <T,>(pick: (s: WorkspaceState) => T): T => useStore(workspace, pick);

const set = workspace.set;
const get = workspace.get;
const fail = (err: unknown) => set({ error: errorText(err) });

export const activeArchive = (s: WorkspaceState) => s.archives.find((a) => a.id === s.active) ?? null;

// ------------------------------------------------------------------ pickers

const SURVEY_FILTERS = [
  { name: "Ketlo survey export", extensions: ["ketlo", "zip", "gpkg"] },
  { name: "Any file", extensions: ["*"] },
];
const RASTER_FILTERS = [
  { name: "Rasters", extensions: ["tif", "tiff", "mbtiles", "jp2", "vrt"] },
  { name: "Any file", extensions: ["*"] },
];
export const VECTOR_FILTERS = [
  { name: "Vector files", extensions: ["shp", "geojson", "json", "kml", "kmz", "gpx", "csv", "gpkg", "fgb"] },
  { name: "Any file", extensions: ["*"] },
];

async function pick(options: Parameters<typeof dialogs.open>[0]): Promise<string[]> {
  try {
    return (await dialogs.open(options)) ?? [];
  } catch (err) {
    fail(err);
    return [];
  }
}

// ------------------------------------------------------------------ surveys

export function activate(id: string) {
  const info = get().archives.find((a) => a.id === id);
  if (!info) return;
  set((s) => ({ active: id, visible: activationVisible(info, s.visible), selection: null, hits: null, mapError: null, searchHits: null }));
}

export async function openSurveyPath(path: string): Promise<BackupInfo | null> {
  const open = get().archives.find((a) => a.zip_path === path);
  if (open) {
    activate(open.id);
    return open;
  }
  const info = await surveysApi.open(path);
  set((s) => ({ archives: [...s.archives, info] }));
  activate(info.id);
  return info;
}

/** Opens a survey archive with the busy overlay; a failure goes to the error bar. */
export async function openArchive(path: string) {
  set({ error: null, opening: true });
  try {
    await openSurveyPath(path);
  } catch (err) {
    fail(err);
  } finally {
    set({ opening: false });
  }
}

// Survey archives and bundles share the ".ketlo" extension: the bundle
// screens take over the survey picker's files to put bundles aside first.
let surveyOpener: (path: string) => Promise<void> = openArchive;
export const setSurveyOpener = (open: (path: string) => Promise<void>) => void (surveyOpener = open);
export const openSurveyFile = (path: string) => surveyOpener(path);

export async function openSurvey() {
  const [path] = await pick({ multiple: false, filters: SURVEY_FILTERS });
  if (path) await surveyOpener(path);
}

export async function closeSurvey(id: string) {
  await surveysApi.close(id).catch(() => undefined);
  set((s) => {
    const archives = s.archives.filter((a) => a.id !== id);
    const media = { ...s.media };
    delete media[id];
    const mediaErrors = { ...s.mediaErrors };
    delete mediaErrors[id];
    const visible = new Set([...s.visible].filter((k) => !k.startsWith("gpkg:") && !k.startsWith("tileset:")));
    return { archives, media, mediaErrors, active: s.active === id ? null : s.active, visible, ...(s.active === id ? { selection: null } : {}) };
  });
  const next = get().archives.at(-1);
  if (get().active === null && next) activate(next.id);
}

// ------------------------------------------------------------------ rasters

async function prepareRaster(view: RasterInfo) {
  const jobId = `pyramid-${view.id}-${Date.now()}`;
  set((s) => ({ preparing: { ...s.preparing, [view.id]: 0 } }));
  const off = await mapLayersApi
    .onPrepareProgress(jobId, (p) =>
      set((s) => (view.id in s.preparing ? { preparing: { ...s.preparing, [view.id]: p.percent } } : {})),
    )
    .catch(() => null);
  try {
    const ready = await mapLayersApi.prepare(view.id, jobId);
    set((s) => ({
      rasters: s.rasters.map((r) => (r.view.id === view.id ? { ...r, view: ready, version: r.version + 1 } : r)),
    }));
  } catch (err) {
    fail(err);
  } finally {
    off?.();
    set((s) => {
      const preparing = { ...s.preparing };
      delete preparing[view.id];
      return { preparing };
    });
  }
}

export async function addRasterPath(path: string, visible = true, opacity = 1) {
  const view = await mapLayersApi.open(path);
  set((s) => ({ rasters: [{ view, version: 0, opacity, visible }, ...s.rasters] }));
  if (!view.ready) void prepareRaster(view);
  return view;
}

export async function addRaster() {
  const paths = await pick({ multiple: true, filters: RASTER_FILTERS });
  for (const path of paths) {
    set({ error: null });
    try {
      const view = await addRasterPath(path);
      mapHandle.get()?.zoomTo(view.bounds);
    } catch (err) {
      fail(err);
    }
  }
}

export async function removeRaster(id: string) {
  await mapLayersApi.close(id).catch(() => undefined);
  set((s) => ({ rasters: s.rasters.filter((r) => r.view.id !== id) }));
}

// ------------------------------------------------------------------ vector files

async function vectorEntries(file: VectorFileInfo, firstColor: number, saved?: Map<string, DisplayStyle>) {
  const entries: VectorLayerEntry[] = [];
  const errors: string[] = [];
  let n = 0;
  for (const layer of file.layers.filter((l) => l.mappable)) {
    try {
      const tilejson = await mapLayersApi.vectorLayerTileJson(file.id, layer.table);
      const polygon = (tilejson.geometry_type ?? "").toUpperCase().includes("POLYGON");
      const fallback = defaultStyle(vectorCycleColor(firstColor + n), polygon);
      // A project file may come from anybody: its styles are checked before they are painted.
      const stored = saved?.get(layer.table);
      const style = stored ? sanitizeStyle(stored, fallback) : fallback;
      n++;
      entries.push({ key: `${file.id}:${layer.table}`, sessionId: file.id, table: layer.table, layer, tilejson, style });
    } catch (err) {
      errors.push(errorText(err));
    }
  }
  return { entries, errors };
}

export async function addVectorPath(path: string) {
  if (get().adding) return;
  set({ error: null, adding: { name: fileName(path), phase: "Reading the file…", start: Date.now() } });
  const off = await mapLayersApi
    .onVectorOpen(path, (p) => set((s) => (s.adding ? { adding: { ...s.adding, phase: phaseText(p) } } : {})))
    .catch(() => null);
  try {
    const file = await mapLayersApi.openVectorLayers(path);
    const { entries, errors } = await vectorEntries(file, get().vectorLayers.length);
    if (errors.length) set({ error: errors.join(" ") });
    set((s) => ({
      vectorFiles: [...s.vectorFiles, file],
      vectorLayers: [...s.vectorLayers, ...entries],
      visible: new Set([...s.visible, ...entries.map((e) => `vec:${e.key}`)]),
      panel: s.panel ?? "layers",
    }));
    const b = entries[0]?.tilejson.bounds;
    if (b) mapHandle.get()?.zoomTo(b as [number, number, number, number]);
  } catch (err) {
    fail(err);
  } finally {
    off?.();
    set({ adding: null });
  }
}

function phaseText(p: unknown): string {
  const phase = (p as { phase?: unknown })?.phase;
  return typeof phase === "string" && phase ? phase : "Reading the file…";
}

export async function addVector(folder = false) {
  const paths = await pick(folder ? { directory: true, multiple: false } : { multiple: true, filters: VECTOR_FILTERS });
  for (const path of paths) await addVectorPath(path);
}

export async function removeVectorFile(id: string) {
  await mapLayersApi.closeVectorLayers(id).catch(() => undefined);
  set((s) => ({
    vectorFiles: s.vectorFiles.filter((f) => f.id !== id),
    vectorLayers: s.vectorLayers.filter((l) => l.sessionId !== id),
    visible: new Set([...s.visible].filter((k) => !k.startsWith(`vec:${id}:`))),
  }));
}

// ------------------------------------------------------------------ visibility, tools, identify

export function toggleVisible(key: string) {
  set((s) => {
    const visible = new Set(s.visible);
    if (visible.has(key)) visible.delete(key);
    else visible.add(key);
    return { visible };
  });
}

/** A tool other than "none" closes the identify popup. */
export function setTool(tool: Tool) {
  set(tool === "none" ? { tool } : { tool, hits: null });
}

export function measure(kind: "line" | "area") {
  const t: Tool = `measure-${kind}`;
  setTool(get().tool === t ? "none" : t);
}

let identifyCounter = 0;

/** A map click: only the answer of the latest click is shown. */
export async function identifyAt(lon: number, lat: number, zoom: number) {
  const ticket = ++identifyCounter;
  set({ hits: null });
  const s = get();
  const info = activeArchive(s);
  const tables = (info?.layers ?? [])
    .filter((l) => l.mappable && s.visible.has(surveyKey(l)))
    .map((l) => ({ source: l.source, table: l.table }));
  const bySession = new Map<string, string[]>();
  for (const l of s.vectorLayers) {
    if (!s.visible.has(`vec:${l.key}`)) continue;
    bySession.set(l.sessionId, [...(bySession.get(l.sessionId) ?? []), l.table]);
  }
  try {
    const answers = await Promise.all([
      info && tables.length ? surveysApi.identify(info.id, lon, lat, zoom, tables) : Promise.resolve([]),
      ...[...bySession].map(([id, t]) => mapLayersApi.identifyVectorLayers(id, lon, lat, zoom, t)),
    ]);
    if (ticket !== identifyCounter) return;
    const list = sortHits(answers.flat());
    const first = list[0];
    set({
      hits: list.length ? { at: [lon, lat], list, ticket } : null,
      selection: list.length === 1 && first ? { source: first.source, table: first.table, fid: first.fid } : null,
    });
  } catch (err) {
    if (ticket === identifyCounter) set({ mapError: errorText(err), hits: null });
  }
}

/** Escape: a tool ends first; a second press clears the selection. */
export function escape(inField: boolean) {
  const s = get();
  if (s.tool !== "none") return set({ tool: "none" });
  if (inField) return;
  identifyCounter++;
  set({ selection: null, vectorSelected: null, hits: null });
}

// ------------------------------------------------------------------ project file

export async function saveProject(appVersion: string) {
  const s = get();
  let path: string | null;
  try {
    path = await dialogs.save({
      defaultPath: s.projectPath ?? "workspace.qvrd",
      filters: [PROJECT_FILTER],
    });
  } catch (err) {
    return fail(err);
  }
  if (!path) return;
  const folder = folderOf(path);
  const keysOf = (info: BackupInfo) =>
    new Set([...info.layers.map(surveyKey), ...info.tilesets.map((t) => tilesetKey(t.index))]);
  const doc: ProjectFile = {
    format: "ostramere-project",
    version: 1,
    app: appVersion,
    saved: new Date().toISOString(),
    map: mapHandle.get()?.getView() ?? { center: [0, 0], zoom: 1 },
    basemap: s.basemap,
    panel: s.panel,
    ...(isEmptySetup(bundleSetup.get().setup) ? {} : { bundle: bundleSetup.get().setup as unknown as Record<string, unknown> }),
    surveys: s.archives.map((info) => {
      const keys = keysOf(info);
      return {
        ...pathEntry(folder, info.zip_path),
        active: info.id === s.active,
        visible: [...s.visible].filter((k) => keys.has(k)),
        opacity: Object.fromEntries(Object.entries(s.opacity).filter(([k]) => keys.has(k))),
        hover: [...s.hover].filter((k) => keys.has(k)),
      };
    }),
    vectors: s.vectorFiles.map((f) => ({
      ...pathEntry(folder, f.path),
      layers: s.vectorLayers
        .filter((l) => l.sessionId === f.id)
        .map((l) => ({
          table: l.table,
          visible: s.visible.has(`vec:${l.key}`),
          opacity: s.opacity[`vec:${l.key}`] ?? 1,
          hover: s.hover.has(`vec:${l.key}`),
          style: l.style,
        })),
    })),
    rasters: s.rasters.map((r) => ({ ...pathEntry(folder, r.view.path), visible: r.visible, opacity: r.opacity })),
  };
  try {
    await systemApi.saveFile(path, new TextEncoder().encode(writeProject(doc)));
    set({ projectPath: path });
  } catch (err) {
    fail(err);
  }
}

async function resolvePath(folder: string, entry: { path: string; relative?: string }) {
  if (entry.relative) {
    const candidate = joinRelative(folder, entry.relative);
    if (await systemApi.fileExists(candidate).catch(() => false)) return candidate;
  }
  return entry.path;
}

export async function openProject(given?: string) {
  const path = given ?? (await pick({ multiple: false, directory: false, filters: [PROJECT_FILTER] }))[0];
  if (!path) return;
  set({ error: null, opening: true });
  try {
    const doc = readProject(await systemApi.readTextFile(path));
    await openProjectDoc(path, doc);
  } catch (err) {
    fail(err);
  } finally {
    set({ opening: false });
  }
}

async function openProjectDoc(path: string, doc: ProjectFile) {
  const folder = folderOf(path);
  const before = get();
  await Promise.all([
    ...before.archives.map((a) => surveysApi.close(a.id).catch(() => undefined)),
    ...before.rasters.map((r) => mapLayersApi.close(r.view.id).catch(() => undefined)),
    ...before.vectorFiles.map((f) => mapLayersApi.closeVectorLayers(f.id).catch(() => undefined)),
  ]);
  set({ archives: [], active: null, rasters: [], vectorFiles: [], vectorLayers: [], selection: null, hits: null, visible: new Set() });
  replaceSetup(readSetup(doc.bundle));

  const failures: { path: string; error: string }[] = [];
  const archives: BackupInfo[] = [];
  const visible = new Set<string>();
  const opacity: Record<string, number> = {};
  const hover = new Set<string>();
  let active: string | null = null;
  for (const entry of doc.surveys) {
    const where = await resolvePath(folder, entry);
    try {
      const info = await surveysApi.open(where);
      archives.push(info);
      entry.visible.forEach((k) => visible.add(k));
      entry.hover.forEach((k) => hover.add(k));
      Object.assign(opacity, entry.opacity);
      if (entry.active && active === null) active = info.id;
    } catch (err) {
      failures.push({ path: where, error: errorText(err) });
    }
  }
  const vectorFiles: VectorFileInfo[] = [];
  const vectorLayers: VectorLayerEntry[] = [];
  for (const entry of doc.vectors) {
    const where = await resolvePath(folder, entry);
    try {
      const file = await mapLayersApi.openVectorLayers(where);
      const saved = new Map(entry.layers.map((l) => [l.table, l]));
      const { entries, errors } = await vectorEntries(
        file, vectorLayers.length, new Map(entry.layers.map((l) => [l.table, l.style])),
      );
      errors.forEach((e) => failures.push({ path: where, error: e }));
      const order = (t: string) => entry.layers.findIndex((l) => l.table === t);
      entries.sort((a, b) => order(a.table) - order(b.table));
      for (const e of entries) {
        const s = saved.get(e.table);
        if (!s || s.visible) visible.add(`vec:${e.key}`);
        if (s && s.opacity !== 1) opacity[`vec:${e.key}`] = s.opacity;
        if (s?.hover) hover.add(`vec:${e.key}`);
      }
      vectorFiles.push(file);
      vectorLayers.push(...entries);
    } catch (err) {
      failures.push({ path: where, error: errorText(err) });
    }
  }
  const rasters: RasterEntry[] = [];
  for (const entry of doc.rasters) {
    const where = await resolvePath(folder, entry);
    try {
      const view = await mapLayersApi.open(where);
      rasters.push({ view, version: 0, opacity: entry.opacity, visible: entry.visible });
    } catch (err) {
      failures.push({ path: where, error: errorText(err) });
    }
  }
  // The saved view wins over the fit the map makes for a newly active archive.
  mapHandle.get()?.setView(doc.map.center, doc.map.zoom, archives.length > 0);
  set({
    archives,
    active: active ?? archives[0]?.id ?? null,
    visible,
    opacity,
    hover,
    vectorFiles,
    vectorLayers,
    rasters,
    basemap: { id: doc.basemap.id || get().basemap.id, opacity: doc.basemap.opacity },
    panel: doc.panel,
    projectPath: path,
    error: openedWithout(failures),
  });
  for (const r of rasters) if (!r.view.ready) void prepareRaster(r.view);
}

/** Best effort when the page goes away; the back end clears its own work at a normal end. */
export function closeEverything() {
  const s = get();
  s.archives.forEach((a) => void surveysApi.close(a.id).catch(() => undefined));
  s.rasters.forEach((r) => void mapLayersApi.close(r.view.id).catch(() => undefined));
  s.vectorFiles.forEach((f) => void mapLayersApi.closeVectorLayers(f.id).catch(() => undefined));
}

// ------------------------------------------------------------------ dock and selection

/** A tab click selects it and expands the dock; the media list loads the first time it shows. */
export function showDockTab(tab: DockTab) {
  set((s) => ({ dock: { ...s.dock, tab, expanded: true } }));
  if (tab === "media") void loadMedia();
}

export function toggleDock() {
  set((s) => ({ dock: { ...s.dock, expanded: !s.dock.expanded } }));
  const s = get();
  if (s.dock.expanded && s.dock.tab === "media") void loadMedia();
}

export function setDockHeight(height: number, column: number | null) {
  set((s) => ({ dock: { ...s.dock, height: clampDockHeight(height, column) } }));
}

const mediaLoading = new Set<string>();

export async function loadMedia() {
  const id = get().active;
  if (!id || id in get().media || id in get().mediaErrors || mediaLoading.has(id)) return;
  mediaLoading.add(id);
  try {
    const list = await surveysApi.media(id);
    if (get().archives.some((a) => a.id === id)) set((s) => ({ media: { ...s.media, [id]: list } }));
  } catch (err) {
    if (get().archives.some((a) => a.id === id)) set((s) => ({ mediaErrors: { ...s.mediaErrors, [id]: errorText(err) } }));
  } finally {
    mediaLoading.delete(id);
  }
}

/**
 * Select an object; with `follow` the map moves to it. Vector-file objects
 * (source = session id) set the vector highlight, survey objects the
 * selection. Reads for zooming fail quietly.
 */
export async function selectObject(key: Selection | null, follow = false) {
  const s = get();
  const vector = key ? s.vectorLayers.find((l) => l.sessionId === key.source && l.table === key.table) : undefined;
  if (key && vector) {
    set({ vectorSelected: key.fid < 0 ? null : { key: vector.key, fid: key.fid } });
    if (follow && key.fid >= 0) {
      const row = await mapLayersApi.vectorLayerRow(key.source, key.table, key.fid).catch(() => null);
      if (row?.geometry) mapHandle.get()?.zoomToGeometry(row.geometry);
    }
    return;
  }
  set({ vectorSelected: null, selection: key });
  const archive = activeArchive(s);
  if (key && follow && archive && key.fid >= 0) {
    const row = await surveysApi.getRow(archive.id, key.table, key.fid, key.source).catch(() => null);
    if (row?.geometry) mapHandle.get()?.zoomToGeometry(row.geometry as Json);
  }
}

/** "Open table" from a panel: the table without an object, in the table tab. */
export function openTable(source: string, table: string) {
  void selectObject({ source, table, fid: -1 });
  showDockTab("table");
}

// ------------------------------------------------------------------ search

/**
 * A picked search hit: a row of a media field's child table stands for its
 * parent object; photos and videos also show the media tab; others are
 * selected and followed when they have a position.
 */
export async function pickSearchHit(hit: SearchHit) {
  const archive = activeArchive(get());
  if (!archive) return;
  const child = archive.layers.find((l) => l.media_fields.some((m) => m.child_table === hit.table && l.source === hit.source));
  if (child) {
    const row = await surveysApi.getRow(archive.id, hit.table, hit.fid, hit.source).catch(() => null);
    const parent = Number(row?.properties.feature_id);
    const key = row && Number.isFinite(parent) && row.properties.feature_id !== null
      ? { source: hit.source, table: child.table, fid: parent }
      : { source: hit.source, table: hit.table, fid: hit.fid };
    return selectObject(key, true);
  }
  if (hit.table === "photos" || hit.table === "videos") showDockTab("media");
  return selectObject({ source: hit.source, table: hit.table, fid: hit.fid }, hit.lon !== null && hit.lat !== null);
}

export function showSearchHits(hits: SearchHit[] | null) {
  set({ searchHits: hits });
}

/** Adds a layer left out of the archive's search index; a failure goes back to the caller. */
export async function indexLayer(layer: LayerInfo) {
  const archive = activeArchive(get());
  if (!archive) return;
  await surveysApi.indexLayer(archive.id, layer.table, layer.source);
  set((s) => ({
    archives: s.archives.map((a) => a.id !== archive.id ? a : {
      ...a, layers: a.layers.map((l) => (l.source === layer.source && l.table === layer.table ? { ...l, search_indexed: true } : l)),
    }),
  }));
}
