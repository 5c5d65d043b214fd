// The shell's chrome: which page, side panel, map tool and dock tab show, and
// the error bar. Every flow of the workspace reports its failures here.

import { errorText } from "../backend";
import { clampDockHeight, DOCK_DEFAULT_HEIGHT, type DockTab } from "../lib/dock";
import { createStore, useStore } from "./store";

export type Tool = "none" | "measure-line" | "measure-area" | "rectangle" | "polygon" | "select";
export type Panel = "layers" | "clip" | "bundle" | null;
export type Page = "map" | "settings" | "about";

export interface DockState {
  tab: DockTab;
  expanded: boolean;
  height: number;
}

export interface ShellState {
  page: Page;
  panel: Panel;
  tool: Tool;
  compare: boolean;
  dock: DockState;
  /** The error bar's text. */
  error: string | null;
}

export const shell = createStore<ShellState>({
  page: "map",
  panel: "layers",
  tool: "none",
  compare: false,
  dock: { tab: "table", expanded: true, height: DOCK_DEFAULT_HEIGHT },
  error: null,
});

export const useShell = <T,>(pick: (s: ShellState) => T): T => useStore(shell, pick);

/** The error bar shows the failure's text, unchanged. */
export const showError = (err: unknown) => shell.set({ error: errorText(err) });
export const clearError = () => shell.set({ error: null });

/** A tab click selects it and expands the dock. */
export function showDockTab(tab: DockTab) {
  shell.set((s) => ({ dock: { ...s.dock, tab, expanded: true } }));
}

export function toggleDock() {
  shell.set((s) => ({ dock: { ...s.dock, expanded: !s.dock.expanded } }));
}

export function setDockHeight(height: number, column: number | null) {
  shell.set((s) => ({ dock: { ...s.dock, height: clampDockHeight(height, column) } }));
}
