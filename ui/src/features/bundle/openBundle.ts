// The open-bundle flow: a bundle picked (or named) is inspected first, and
// only a file the back end reads as a bundle opens the dialog. A Ketlo file
// without a manifest is a survey archive and opens as one.

import { bundlesApi, dialogs, errorText } from "../../backend";
import { createStore, useStore } from "../../state/store";
import { openSurveyPath, workspace } from "../../state/workspace";

const store = createStore<{ path: string | null }>({ path: null });
export const useOpenBundle = () => useStore(store, (s) => s.path);
export const closeBundle = () => store.set({ path: null });

const FILTERS = [{ name: "Ketlo bundle", extensions: ["ketlo", "zip"] }, { name: "Any file", extensions: ["*"] }];

export async function openBundlePath(path: string) {
  try {
    await bundlesApi.inspect(path);
    store.set({ path });
  } catch (err) {
    const text = errorText(err);
    if (!text.includes("no manifest.json")) return workspace.set({ error: text });
    workspace.set({ opening: true, error: null });
    await openSurveyPath(path).catch((e) => workspace.set({ error: errorText(e) }));
    workspace.set({ opening: false });
  }
}

export async function pickBundle() {
  let path: string | undefined;
  try {
    [path] = (await dialogs.open({ multiple: false, title: "A Ketlo bundle", filters: FILTERS })) ?? [];
  } catch (err) {
    return workspace.set({ error: errorText(err) });
  }
  if (path) await openBundlePath(path);
}
