// The polygon file of the clip shape and its picks. They outlive the panel:
// leaving the page and coming back keeps the file and what was picked.

import { dialogs, errorText, mapLayersApi, type BBox } from "../../backend";
import { mapHandle } from "../../map/handle";
import { useMemo } from "react";
import { withToggled } from "../../lib/clipOverlay";
import { createStore, useStore } from "../../state/store";
import { VECTOR_FILTERS } from "../../lib/opening";
import { useMapView } from "../../state/mapView";
import { shell } from "../../state/shell";
import { clipShape, polygonFeatures, type ClipFeature } from "./clipRules";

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

export async function pickPolygons() {
  try {
    const [path] = (await dialogs.open({ multiple: false, filters: VECTOR_FILTERS })) ?? [];
    if (!path) return;
    shell.set({ error: null });
    const r = await mapLayersApi.readPolygons(path);
    store.set({
      file: { path: r.path, features: polygonFeatures(r.geojson), skipped: r.skipped, crsName: r.crs_name, bounds: r.bounds, warnings: r.warnings },
      picked: new Set(),
    });
    mapHandle.get()?.zoomTo(r.bounds);
  } catch (err) {
    shell.set({ error: errorText(err) });
  }
}

export const clearPolygons = () => store.set({ file: null, picked: new Set() });
export const setPicked = (ids: (string | number)[]) => store.set({ picked: new Set(ids) });
export const togglePicked = (id: string | number) => store.set((s) => ({ picked: withToggled(s.picked, id) }));

/** The shapes drawn on the map, read again whenever the drawing changes. */
export function useDrawnShapes(): ClipFeature[] {
  const version = useMapView((s) => s.drawVersion);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => (mapHandle.get()?.drawnShapes() ?? []) as ClipFeature[], [version]);
}

/** The one clip shape the panel exports with and the map dims around. */
export function useClipShape() {
  const drawn = useDrawnShapes();
  const file = useStore(store, (s) => s.file);
  const picked = useStore(store, (s) => s.picked);
  const shape = useMemo(() => clipShape(drawn, file, picked), [drawn, file, picked]);
  return { drawn, file, picked, shape };
}
