// The open-bundle flow: a bundle picked (or named) is inspected first, and
// only a file the back end reads as a bundle opens the dialog. A Ketlo file
// without a manifest is a survey archive and opens as one.

import { bundlesApi, dialogs, errorText } from "../../backend";
import { openDialog } from "../../state/dialogs";
import { openArchive, setSurveyOpener } from "../../state/files";
import { shell } from "../../state/shell";

const FILTERS = [{ name: "Ketlo bundle", extensions: ["ketlo", "zip"] }, { name: "Any file", extensions: ["*"] }];

/** A bare GeoPackage is a survey; anything else is a bundle when the back end reads a manifest in it. */
export async function openSurveyOrBundle(path: string) {
  if (/\.gpkg$/i.test(path)) return openArchive(path);
  try {
    await bundlesApi.inspect(path);
    openDialog("openBundle", { path });
  } catch (err) {
    const text = errorText(err);
    if (!text.includes("no manifest.json")) return void shell.set({ error: text });
    await openArchive(path);
  }
}

setSurveyOpener(openSurveyOrBundle);

export async function pickBundle() {
  let path: string | undefined;
  try {
    [path] = (await dialogs.open({ multiple: false, title: "A Ketlo bundle", filters: FILTERS })) ?? [];
  } catch (err) {
    return shell.set({ error: errorText(err) });
  }
  if (path) await openSurveyOrBundle(path);
}
