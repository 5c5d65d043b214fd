// The bundle setup lives as long as the window: the bundle panel and the
// layer editor change it, the project file saves and replaces it, and the
// file info dialog appends layers made from a file's columns.

import { emptySetup, type BundleSetup } from "../features/bundle/setup";
import type { LayerDefinition } from "../lib/layerDefinition";
import { createStore, useStore } from "./store";

// `generation` rises whenever the setup is replaced whole (a project opened),
// so that a panel's own fields start again from the new setup.
export const bundleSetup = createStore<{ setup: BundleSetup; generation: number }>({ setup: emptySetup(), generation: 0 });
export const useSetupGeneration = () => useStore(bundleSetup, (s) => s.generation);
export const useBundleSetup = <T,>(pick: (s: BundleSetup) => T): T => useStore(bundleSetup, (s) => pick(s.setup));

export function changeSetup(change: Partial<BundleSetup> | ((s: BundleSetup) => Partial<BundleSetup>)) {
  bundleSetup.set((st) => ({ setup: { ...st.setup, ...(typeof change === "function" ? change(st.setup) : change) } }));
}

export function replaceSetup(setup: BundleSetup) {
  bundleSetup.set((s) => ({ setup, generation: s.generation + 1 }));
}

/** A layer kept from the editor: it replaces the one at `index`, or joins the end when it is new. */
export function keepLayer(layer: LayerDefinition, index: number | null) {
  changeSetup((s) => ({
    layers: index === null || index < 0 || index >= s.layers.length ? [...s.layers, layer] : s.layers.map((l, i) => (i === index ? layer : l)),
  }));
}

/** The table names of the setup's layers, leaving out the one at `except`. */
export function takenTables(except: number | null = null): string[] {
  return bundleSetup.get().setup.layers.filter((_, i) => i !== except).map((l) => l.table_slug);
}
