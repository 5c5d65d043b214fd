// The survey layers of the bundle being prepared, and which of them the layer
// editor has open. The editor hands a kept layer back here: it replaces the
// layer it was opened on, or is appended when it was opened on a new one.
import type { LayerDefinition } from "../lib/layerDefinition";
import { createStore, useStore } from "./store";

export interface LayerEditing {
  /** The layer of the list being edited; null for a new layer. */
  index: number | null;
  /** The layer the editor opens on; null for an empty new layer. */
  initial: LayerDefinition | null;
  /** Counts the openings, so each one starts a fresh editor. */
  opening: number;
}

export interface SurveyLayersState {
  layers: LayerDefinition[];
  editing: LayerEditing | null;
}

export const surveyLayers = createStore<SurveyLayersState>({ layers: [], editing: null });

export const useSurveyLayers = <T>(pick: (s: SurveyLayersState) => T) => useStore(surveyLayers, pick);

let openings = 0;

/** Opens the editor on the layer at `index`, on a new empty layer (null), or on `initial` as a new layer. */
export function editLayer(index: number | null, initial: LayerDefinition | null = null) {
  const { layers } = surveyLayers.get();
  const at = index !== null && index >= 0 && index < layers.length ? index : null;
  surveyLayers.set({ editing: { index: at, initial: at !== null ? layers[at] : initial, opening: ++openings } });
}

/** The table names of every layer but the one at `index` (none for a new layer). */
export function takenTables(layers: readonly LayerDefinition[], index: number | null): string[] {
  return layers.filter((_, i) => i !== index).map((l) => l.table_slug);
}

export function keepEditedLayer(layer: LayerDefinition) {
  surveyLayers.set((s) => {
    const at = s.editing?.index ?? null;
    const layers = at === null ? [...s.layers, layer] : s.layers.map((l, i) => (i === at ? layer : l));
    return { layers, editing: null };
  });
}

/** Appends a layer made elsewhere (a vector layer's columns), its table name already free. */
export function appendLayer(layer: LayerDefinition) {
  surveyLayers.set((s) => ({ layers: [...s.layers, layer] }));
}

export function closeLayerEditor() {
  surveyLayers.set({ editing: null });
}

export function removeLayer(index: number) {
  surveyLayers.set((s) => ({ layers: s.layers.filter((_, i) => i !== index) }));
}

/** Replaces the list, as when a project's bundle setup is restored. */
export function setLayers(layers: LayerDefinition[]) {
  surveyLayers.set({ layers, editing: null });
}
