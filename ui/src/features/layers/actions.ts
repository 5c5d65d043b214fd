// What the layers panel asks of the workspace beyond the flows it already has.

import { documents } from "../../state/documents";
import { mapView } from "../../state/mapView";
import { move } from "./rules";

export function setOpacity(key: string, opacity: number) {
  mapView.set((s) => ({ opacity: { ...s.opacity, [key]: opacity } }));
}

export function setKeysVisible(keys: readonly string[], shown: boolean) {
  mapView.set((s) => {
    const visible = new Set(s.visible);
    for (const k of keys) {
      if (shown) visible.add(k);
      else visible.delete(k);
    }
    return { visible };
  });
}

export function reorderRasters(from: number, to: number) {
  documents.set((s) => ({ rasters: move(s.rasters, from, to) }));
}

export function setRaster(id: string, patch: { visible?: boolean; opacity?: number }) {
  documents.set((s) => ({ rasters: s.rasters.map((r) => (r.view.id === id ? { ...r, ...patch } : r)) }));
}

export function setAllRasters(shown: boolean) {
  documents.set((s) => ({ rasters: s.rasters.map((r) => ({ ...r, visible: shown })) }));
}

export function reorderVectorFiles(from: number, to: number) {
  documents.set((s) => {
    const files = move(s.vectorFiles, from, to);
    const order = new Map(files.map((f, i) => [f.id, i]));
    const vectorLayers = [...s.vectorLayers].sort((a, b) => (order.get(a.sessionId) ?? 0) - (order.get(b.sessionId) ?? 0));
    return { vectorFiles: files, vectorLayers };
  });
}

/** Reorders the tables of one file among themselves; other files keep their places. */
export function reorderTables(sessionId: string, from: number, to: number) {
  documents.set((s) => {
    const mine = s.vectorLayers.filter((l) => l.sessionId === sessionId);
    const moved = move(mine, from, to);
    let i = 0;
    return { vectorLayers: s.vectorLayers.map((l) => (l.sessionId === sessionId ? moved[i++] : l)) };
  });
}

export function reorderSurveys(from: number, to: number) {
  documents.set((s) => ({ archives: move(s.archives, from, to) }));
}
