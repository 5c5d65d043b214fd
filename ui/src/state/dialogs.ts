// Which dialog is open, and what its opener handed it. One dialog shows at a
// time (its backdrop covers the page); each opening starts it afresh. What a
// dialog's name shows is app/dialogs.tsx.

import type { Basemap } from "../features/basemaps/basemaps";
import type { LayerDefinition } from "../lib/layerDefinition";
import { createStore, useStore } from "./store";

/** Each dialog by name, with what its opener hands it. */
export interface DialogArgs {
  report: Record<string, never>;
  snapshot: Record<string, never>;
  convert: { path: string | null };
  handoff: Record<string, never>;
  merge: Record<string, never>;
  fileInfo: { path: string };
  download: Record<string, never>;
  openBundle: { path: string };
  style: { layerKey: string };
  onlineLayer: { basemap: Basemap };
  layerEditor: { layer: LayerDefinition | null; index: number | null };
}
export type DialogId = keyof DialogArgs;

export type OpenDialog = { [K in DialogId]: { id: K; args: DialogArgs[K]; opening: number } }[DialogId];

const store = createStore<{ open: OpenDialog | null; openings: number }>({ open: null, openings: 0 });

export const useOpenDialog = () => useStore(store, (s) => s.open);

type ArgsOf<K extends DialogId> = Record<string, never> extends DialogArgs[K] ? [args?: DialogArgs[K]] : [args: DialogArgs[K]];

export function openDialog<K extends DialogId>(id: K, ...[args]: ArgsOf<K>) {
  store.set((s) => ({ open: { id, args: args ?? {}, opening: s.openings + 1 } as OpenDialog, openings: s.openings + 1 }));
}

export const closeDialog = () => store.set({ open: null });
