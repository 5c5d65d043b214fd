// The user's settings and the program's facts, shared by every screen. The
// data folder and the thread cap are pushed to the back end at start and on
// every change; their failures are ignored (the back end keeps what it had).

import { downloadsApi, errorText, systemApi, type AppInfo } from "../backend";
import { readLocal, writeLocal } from "../app/storage";
import { changeSettings, readSettings, SETTINGS_KEY, type UiSettings } from "../lib/settings";
import { availableStyles } from "../features/report/catalogue";
import { createStore, useStore } from "./store";
import { mapView } from "./mapView";

export interface SettingsState {
  settings: UiSettings;
  facts: AppInfo | null;
  factsError: string | null;
}

export const settingsStore = createStore<SettingsState>({
  // A stored report style survives only while this build offers it.
  settings: readSettings(readLocal(SETTINGS_KEY), availableStyles().map((x) => x.id)),
  facts: null,
  factsError: null,
});
export const useSettings = <T,>(pick: (s: SettingsState) => T): T => useStore(settingsStore, pick);

export async function fetchFacts() {
  try {
    settingsStore.set({ facts: await systemApi.appInfo(), factsError: null });
  } catch (err) {
    settingsStore.set({ factsError: errorText(err) });
  }
}

async function pushThreads(threads: number | null) {
  await systemApi.setMaxThreads(threads).catch(() => undefined);
  await fetchFacts();
}

/** Start-up: the facts, then both pushes. */
export function startSettings() {
  const s = settingsStore.get().settings;
  mapView.set({ highlightColor: s.highlightColor });
  void fetchFacts();
  void downloadsApi.setFolder(s.dataFolder).catch(() => undefined);
  void pushThreads(s.maxThreads);
}

export function updateSettings(patch: Partial<UiSettings>) {
  const before = settingsStore.get().settings;
  const next = changeSettings(before, patch);
  settingsStore.set({ settings: next });
  writeLocal(SETTINGS_KEY, JSON.stringify(next));
  if (next.highlightColor !== before.highlightColor) mapView.set({ highlightColor: next.highlightColor });
  if (next.dataFolder !== before.dataFolder) void downloadsApi.setFolder(next.dataFolder).catch(() => undefined);
  if (next.maxThreads !== before.maxThreads) void pushThreads(next.maxThreads);
}
