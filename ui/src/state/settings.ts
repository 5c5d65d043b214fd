// The user's settings and the program's facts, shared by every screen. The
// data folder and the thread cap are pushed to the back end at start and on
// every change; their failures are ignored (the back end keeps what it had).
// Data-folder pushes go one after another, and each one that has landed is
// counted, so that what lives in the folder is asked about only afterwards.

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
  /** Data-folder pushes sent, and how many of them the back end has answered. */
  folderPushes: { sent: number; landed: number };
}

export const settingsStore = createStore<SettingsState>({
  // A stored report style survives only while this build offers it.
  settings: readSettings(readLocal(SETTINGS_KEY), availableStyles().map((x) => x.id)),
  facts: null,
  factsError: null,
  folderPushes: { sent: 0, landed: 0 },
});
export const useSettings = <T,>(pick: (s: SettingsState) => T): T => useStore(settingsStore, pick);

export async function fetchFacts() {
  try {
    settingsStore.set({ facts: await systemApi.appInfo(), factsError: null });
  } catch (err) {
    settingsStore.set({ factsError: errorText(err) });
  }
}

let folderQueue: Promise<void> = Promise.resolve();

function pushFolder(folder: string | null) {
  settingsStore.set((s) => ({ folderPushes: { ...s.folderPushes, sent: s.folderPushes.sent + 1 } }));
  folderQueue = folderQueue
    .then(() => downloadsApi.setFolder(folder))
    .catch(() => undefined)
    .then(() => settingsStore.set((s) => ({ folderPushes: { ...s.folderPushes, landed: s.folderPushes.landed + 1 } })));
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
  pushFolder(s.dataFolder);
  void pushThreads(s.maxThreads);
}

export function updateSettings(patch: Partial<UiSettings>) {
  const before = settingsStore.get().settings;
  const next = changeSettings(before, patch);
  settingsStore.set({ settings: next });
  writeLocal(SETTINGS_KEY, JSON.stringify(next));
  if (next.highlightColor !== before.highlightColor) mapView.set({ highlightColor: next.highlightColor });
  if (next.dataFolder !== before.dataFolder) pushFolder(next.dataFolder);
  if (next.maxThreads !== before.maxThreads) void pushThreads(next.maxThreads);
}
