// How the map shows what is open: which layers are visible and how opaque,
// which show a hover card, the basemap, the zoom, the selection colour, the
// drawn shapes' version, search hits marked on the map and the map's error.

import type { SearchHit } from "../backend";
import { createStore, useStore } from "./store";

export interface MapViewState {
  visible: Set<string>;
  opacity: Record<string, number>;
  hover: Set<string>;
  zoom: number;
  basemap: { id: string; opacity: number };
  /** The selection highlight, the user's setting. */
  highlightColor: string;
  /** Rises whenever a drawn shape is finished, changed or deleted. */
  drawVersion: number;
  /** Search hits marked on the map ("Show all on map"). */
  searchHits: SearchHit[] | null;
  /** The status line's map-side failure. */
  mapError: string | null;
}

export const mapView = createStore<MapViewState>({
  visible: new Set(),
  opacity: {},
  hover: new Set(),
  zoom: 0,
  basemap: { id: "none", opacity: 1 },
  highlightColor: "#00E5FF",
  drawVersion: 0,
  searchHits: null,
  mapError: null,
});

export const useMapView = <T,>(pick: (s: MapViewState) => T): T => useStore(mapView, pick);

export function toggleVisible(key: string) {
  mapView.set((s) => {
    const visible = new Set(s.visible);
    if (visible.has(key)) visible.delete(key);
    else visible.add(key);
    return { visible };
  });
}

export function showSearchHits(hits: SearchHit[] | null) {
  mapView.set({ searchHits: hits });
}
