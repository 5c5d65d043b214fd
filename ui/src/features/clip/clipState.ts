// The polygon file of the clip shape and its picks. They outlive the panel:
// leaving the page and coming back keeps the file and what was picked.

import { dialogs, errorText, mapLayersApi, type BBox } from "../../backend";
import { mapHandle } from "../../map/handle";
import { createStore, useStore } from "../../state/store";
import { workspace } from "../../state/workspace";
import { polygonFeatures, type ClipFeature } from "./clipRules";

export interface LoadedPolygons {
  path: string;
  features: ClipFeature[];
  skipped: number;
  crsName: string | null;
  bounds: BBox;
  warnings: string[];
}

interface ClipFileState {
  file: LoadedPolygons | null;
  picked: ReadonlySet<string | number>;
}

const store = createStore<ClipFileState>({ file: null, picked: new Set() });
export const clipFile = {
  get: store.get,
  use: <T,>(pick: (s: ClipFileState) => T): T => useStore(store, pick),
};

const FILTERS = [
  { name: "Polygons", extensions: ["shp", "geojson", "json", "kml", "kmz"] },
  { name: "Any file", extensions: ["*"] },
];

export async function pickPolygons() {
  try {
    const [path] = (await dialogs.open({ multiple: false, filters: FILTERS })) ?? [];
    if (!path) return;
    const r = await mapLayersApi.readPolygons(path);
    store.set({
      file: { path: r.path, features: polygonFeatures(r.geojson), skipped: r.skipped, crsName: r.crs_name, bounds: r.bounds, warnings: r.warnings },
      picked: new Set(),
    });
    mapHandle.get()?.zoomTo(r.bounds);
  } catch (err) {
    workspace.set({ error: errorText(err) });
  }
}

export const clearPolygons = () => store.set({ file: null, picked: new Set() });
export const setPicked = (ids: (string | number)[]) => store.set({ picked: new Set(ids) });
export function togglePicked(id: string | number) {
  store.set((s) => {
    const picked = new Set(s.picked);
    if (picked.has(id)) picked.delete(id); else picked.add(id);
    return { picked };
  });
}
