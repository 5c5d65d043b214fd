// The project file: what is open and how it shows, saved as one document and
// opened again in place of everything that was open.

import { dialogs, errorText, mapLayersApi, surveysApi, systemApi, type BackupInfo, type VectorFileInfo } from "../backend";
import { folderOf, joinRelative } from "../lib/paths";
import { openedWithout, pathEntry, PROJECT_FILTER, readProject, writeProject, type ProjectFile } from "./projectFile";
import { surveyKey, tilesetKey } from "../lib/survey";
import { isEmptySetup, readSetup } from "../features/bundle/setup";
import { mapHandle } from "../map/handle";
import { bundleSetup, replaceSetup } from "./bundleSetup";
import { documents, type RasterEntry, type VectorLayerEntry } from "./documents";
import { pick, prepareRaster, vectorEntries } from "./files";
import { mapView } from "./mapView";
import { selectionStore } from "./selection";
import { clearError, shell, showError } from "./shell";

export async function saveProject(appVersion: string) {
  const docs = documents.get();
  const view = mapView.get();
  let path: string | null;
  try {
    path = await dialogs.save({
      defaultPath: docs.projectPath ?? "workspace.qvrd",
      filters: [PROJECT_FILTER],
    });
  } catch (err) {
    return showError(err);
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
    basemap: view.basemap,
    panel: shell.get().panel,
    ...(isEmptySetup(bundleSetup.get().setup) ? {} : { bundle: bundleSetup.get().setup as unknown as Record<string, unknown> }),
    surveys: docs.archives.map((info) => {
      const keys = keysOf(info);
      return {
        ...pathEntry(folder, info.zip_path),
        active: info.id === docs.active,
        visible: [...view.visible].filter((k) => keys.has(k)),
        opacity: Object.fromEntries(Object.entries(view.opacity).filter(([k]) => keys.has(k))),
        hover: [...view.hover].filter((k) => keys.has(k)),
      };
    }),
    vectors: docs.vectorFiles.map((f) => ({
      ...pathEntry(folder, f.path),
      layers: docs.vectorLayers
        .filter((l) => l.sessionId === f.id)
        .map((l) => ({
          table: l.table,
          visible: view.visible.has(`vec:${l.key}`),
          opacity: view.opacity[`vec:${l.key}`] ?? 1,
          hover: view.hover.has(`vec:${l.key}`),
          style: l.style,
        })),
    })),
    rasters: docs.rasters.map((r) => ({ ...pathEntry(folder, r.view.path), visible: r.visible, opacity: r.opacity })),
  };
  try {
    await systemApi.saveFile(path, new TextEncoder().encode(writeProject(doc)));
    documents.set({ projectPath: path });
  } catch (err) {
    showError(err);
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
  clearError();
  documents.set({ opening: true });
  try {
    const doc = readProject(await systemApi.readTextFile(path));
    await openProjectDoc(path, doc);
  } catch (err) {
    showError(err);
  } finally {
    documents.set({ opening: false });
  }
}

async function openProjectDoc(path: string, doc: ProjectFile) {
  const folder = folderOf(path);
  const before = documents.get();
  await Promise.all([
    ...before.archives.map((a) => surveysApi.close(a.id).catch(() => undefined)),
    ...before.rasters.map((r) => mapLayersApi.close(r.view.id).catch(() => undefined)),
    ...before.vectorFiles.map((f) => mapLayersApi.closeVectorLayers(f.id).catch(() => undefined)),
  ]);
  documents.set({ archives: [], active: null, rasters: [], vectorFiles: [], vectorLayers: [] });
  selectionStore.set({ selection: null, hits: null });
  mapView.set({ visible: new Set() });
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
  mapView.set((s) => ({ visible, opacity, hover, basemap: { id: doc.basemap.id || s.basemap.id, opacity: doc.basemap.opacity } }));
  documents.set({ archives, active: active ?? archives[0]?.id ?? null, vectorFiles, vectorLayers, rasters, projectPath: path });
  shell.set({ panel: doc.panel, error: openedWithout(failures) });
  for (const r of rasters) if (!r.view.ready) void prepareRaster(r.view);
}
