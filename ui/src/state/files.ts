// The flows that open, add and close files: survey archives, rasters and
// vector files, picked or named. Failures go to the error bar.

import {
  dialogs, errorText, mapLayersApi, surveysApi,
  type BackupInfo, type LayerInfo, type RasterInfo, type VectorFileInfo,
} from "../backend";
import { vectorCycleColor } from "../lib/colors";
import {
  GDB_FOLDER_TITLE, READING_TEXT, RASTER_FILTERS, SURVEY_FILTERS, VECTOR_FILTERS, vectorPhaseText,
} from "../lib/opening";
import { fileName } from "../lib/paths";
import { defaultStyle, type DisplayStyle } from "../lib/styles";
import { activationVisible } from "../lib/survey";
import { sanitizeStyle } from "../features/styles/rules";
import { mapHandle } from "../map/handle";
import { documents, type VectorLayerEntry } from "./documents";
import { forgetMedia } from "./media";
import { mapView } from "./mapView";
import { selectionStore } from "./selection";
import { clearError, shell, showError } from "./shell";

export async function pick(options: Parameters<typeof dialogs.open>[0]): Promise<string[]> {
  try {
    return (await dialogs.open(options)) ?? [];
  } catch (err) {
    showError(err);
    return [];
  }
}

// ------------------------------------------------------------------ surveys

export function activate(id: string) {
  const info = documents.get().archives.find((a) => a.id === id);
  if (!info) return;
  documents.set({ active: id });
  mapView.set((s) => ({ visible: activationVisible(info, s.visible), mapError: null, searchHits: null }));
  selectionStore.set({ selection: null, hits: null });
}

export async function openSurveyPath(path: string): Promise<BackupInfo | null> {
  const open = documents.get().archives.find((a) => a.zip_path === path);
  if (open) {
    activate(open.id);
    return open;
  }
  const info = await surveysApi.open(path);
  documents.set((s) => ({ archives: [...s.archives, info] }));
  activate(info.id);
  return info;
}

/** Opens a survey archive with the busy overlay; a failure goes to the error bar. */
export async function openArchive(path: string) {
  clearError();
  documents.set({ opening: true });
  try {
    await openSurveyPath(path);
  } catch (err) {
    showError(err);
  } finally {
    documents.set({ opening: false });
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
  const wasActive = documents.get().active === id;
  documents.set((s) => ({ archives: s.archives.filter((a) => a.id !== id), active: wasActive ? null : s.active }));
  forgetMedia(id);
  mapView.set((s) => ({ visible: new Set([...s.visible].filter((k) => !k.startsWith("gpkg:") && !k.startsWith("tileset:"))) }));
  if (wasActive) selectionStore.set({ selection: null });
  const next = documents.get().archives.at(-1);
  if (documents.get().active === null && next) activate(next.id);
}

/** Adds a layer left out of the archive's search index; a failure goes back to the caller. */
export async function indexLayer(layer: LayerInfo) {
  const s = documents.get();
  const archive = s.archives.find((a) => a.id === s.active);
  if (!archive) return;
  await surveysApi.indexLayer(archive.id, layer.table, layer.source);
  documents.set((d) => ({
    archives: d.archives.map((a) => a.id !== archive.id ? a : {
      ...a, layers: a.layers.map((l) => (l.source === layer.source && l.table === layer.table ? { ...l, search_indexed: true } : l)),
    }),
  }));
}

// ------------------------------------------------------------------ rasters

export async function prepareRaster(view: RasterInfo) {
  const jobId = `pyramid-${view.id}-${Date.now()}`;
  documents.set((s) => ({ preparing: { ...s.preparing, [view.id]: 0 } }));
  const off = await mapLayersApi
    .onPrepareProgress(jobId, (p) =>
      documents.set((s) => (view.id in s.preparing ? { preparing: { ...s.preparing, [view.id]: p.percent } } : {})),
    )
    .catch(() => null);
  try {
    const ready = await mapLayersApi.prepare(view.id, jobId);
    documents.set((s) => ({
      rasters: s.rasters.map((r) => (r.view.id === view.id ? { ...r, view: ready, version: r.version + 1 } : r)),
    }));
  } catch (err) {
    showError(err);
  } finally {
    off?.();
    documents.set((s) => {
      const preparing = { ...s.preparing };
      delete preparing[view.id];
      return { preparing };
    });
  }
}

export async function addRasterPath(path: string, visible = true, opacity = 1) {
  const view = await mapLayersApi.open(path);
  documents.set((s) => ({ rasters: [{ view, version: 0, opacity, visible }, ...s.rasters] }));
  if (!view.ready) void prepareRaster(view);
  return view;
}

export async function addRaster() {
  const paths = await pick({ multiple: true, filters: RASTER_FILTERS });
  for (const path of paths) {
    clearError();
    try {
      const view = await addRasterPath(path);
      mapHandle.get()?.zoomTo(view.bounds);
    } catch (err) {
      showError(err);
    }
  }
}

export async function removeRaster(id: string) {
  await mapLayersApi.close(id).catch(() => undefined);
  documents.set((s) => ({ rasters: s.rasters.filter((r) => r.view.id !== id) }));
}

// ------------------------------------------------------------------ vector files

/** The map entries of a file's mappable layers; `saved` styles (from a project file) are checked first. */
export async function vectorEntries(file: VectorFileInfo, firstColor: number, saved?: Map<string, DisplayStyle>) {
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
  if (documents.get().adding) return;
  clearError();
  documents.set({ adding: { name: fileName(path), phase: READING_TEXT, start: Date.now() } });
  const off = await mapLayersApi
    .onVectorOpen(path, (p) => documents.set((s) => (s.adding ? { adding: { ...s.adding, phase: vectorPhaseText(p?.phase) } } : {})))
    .catch(() => null);
  try {
    const file = await mapLayersApi.openVectorLayers(path);
    const { entries, errors } = await vectorEntries(file, documents.get().vectorLayers.length);
    if (errors.length) shell.set({ error: errors.join(" ") });
    documents.set((s) => ({ vectorFiles: [...s.vectorFiles, file], vectorLayers: [...s.vectorLayers, ...entries] }));
    mapView.set((s) => ({ visible: new Set([...s.visible, ...entries.map((e) => `vec:${e.key}`)]) }));
    shell.set((s) => ({ panel: s.panel ?? "layers" }));
    const b = entries[0]?.tilejson.bounds;
    if (b) mapHandle.get()?.zoomTo(b as [number, number, number, number]);
  } catch (err) {
    showError(err);
  } finally {
    off?.();
    documents.set({ adding: null });
  }
}

export async function addVector(folder = false) {
  const paths = await pick(folder ? { directory: true, multiple: false, title: GDB_FOLDER_TITLE } : { multiple: true, filters: VECTOR_FILTERS });
  for (const path of paths) await addVectorPath(path);
}

export async function removeVectorFile(id: string) {
  await mapLayersApi.closeVectorLayers(id).catch(() => undefined);
  documents.set((s) => ({
    vectorFiles: s.vectorFiles.filter((f) => f.id !== id),
    vectorLayers: s.vectorLayers.filter((l) => l.sessionId !== id),
  }));
  mapView.set((s) => ({ visible: new Set([...s.visible].filter((k) => !k.startsWith(`vec:${id}:`))) }));
}

/** Best effort when the page goes away; the back end clears its own work at a normal end. */
export function closeEverything() {
  const s = documents.get();
  s.archives.forEach((a) => void surveysApi.close(a.id).catch(() => undefined));
  s.rasters.forEach((r) => void mapLayersApi.close(r.view.id).catch(() => undefined));
  s.vectorFiles.forEach((f) => void mapLayersApi.closeVectorLayers(f.id).catch(() => undefined));
}
