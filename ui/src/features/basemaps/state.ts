// The basemap list and choice: the built-ins, the user's own list in local
// storage, the selected id and the opacity (kept in the workspace so that a
// project file carries them).

import { webLayersApi } from "../../backend";
import { readLocal, writeLocal } from "../../app/storage";
import { createStore, useStore } from "../../state/store";
import { mapView } from "../../state/mapView";
import {
  builtinBasemaps, LIST_KEY, NO_BASEMAP, OPACITY_KEY, readOpacity, readSelected, readServices, readStoredBasemaps,
  SELECTED_KEY, SERVICES_KEY, writeStoredBasemaps, type Basemap,
} from "./basemaps";

const store = createStore<{ list: Basemap[] }>({ list: [] });

export const useBasemaps = () => useStore(store, (s) => s.list);
export const basemapList = () => store.get().list;

export function findBasemap(id: string): Basemap | null {
  return store.get().list.find((b) => b.id === id) ?? null;
}

/** Every web source is registered under its basemap's id so that its tiles can be served; failures are ignored. */
function registerWebSources(list: readonly Basemap[]) {
  for (const b of list) if (b.web) void webLayersApi.register(b.id, b.web).catch(() => undefined);
}

let restored = false;

/** Reads the stored list and choice once, when the map first exists. */
export function restoreBasemaps() {
  if (restored) return;
  restored = true;
  const services = readServices(readLocal(SERVICES_KEY));
  const list = [...builtinBasemaps(services), ...readStoredBasemaps(readLocal(LIST_KEY))];
  store.set({ list });
  registerWebSources(list);
  const current = mapView.get().basemap;
  // A project opened before the map existed keeps its own choice.
  if (current.id === NO_BASEMAP) {
    mapView.set({ basemap: { id: readSelected(readLocal(SELECTED_KEY)), opacity: readOpacity(readLocal(OPACITY_KEY)) } });
  }
}

export function chooseBasemap(id: string) {
  mapView.set((s) => ({ basemap: { ...s.basemap, id } }));
  writeLocal(SELECTED_KEY, JSON.stringify(id));
}

export function setBasemapOpacity(opacity: number) {
  mapView.set((s) => ({ basemap: { ...s.basemap, opacity } }));
  writeLocal(OPACITY_KEY, String(opacity));
}

export function replaceBasemaps(list: Basemap[]) {
  store.set({ list });
  writeLocal(LIST_KEY, writeStoredBasemaps(list));
  registerWebSources(list);
}

/** A saved basemap replaces the one with its id or joins the list, and becomes the choice. */
export function saveBasemap(b: Basemap) {
  const list = basemapList();
  const at = list.findIndex((x) => x.id === b.id);
  replaceBasemaps(at >= 0 ? list.map((x) => (x.id === b.id ? b : x)) : [...list, b]);
  chooseBasemap(b.id);
}

export function removeBasemap(id: string) {
  const list = basemapList().filter((b) => b.id !== id);
  replaceBasemaps(list);
  if (mapView.get().basemap.id === id) chooseBasemap(list[0]?.id ?? NO_BASEMAP);
}
