// What each action of the menus, the tool bar and the rail does: the shell
// routes every one here by its id.

import { pickBundle } from "../features/bundle/openBundle";
import { pickInfoFile } from "../features/fileinfo/pick";
import { openDialog } from "../state/dialogs";
import { activeArchive, documents } from "../state/documents";
import { addRaster, addVector, openSurvey } from "../state/files";
import { openProject, saveProject } from "../state/project";
import { measure } from "../state/selection";
import { shell, showDockTab, type Panel } from "../state/shell";
import type { ActionId } from "./menus";

const LABELS: Partial<Record<ActionId, string>> = {
  addFromUrl: "Adding from the internet", openBundle: "Opening a bundle", mergeSurveys: "Merging surveys",
  fileInfo: "File info", convertFile: "Converting a file", saveMap: "Saving the map as an image",
  surveyCheck: "The survey check", handoff: "The hand-off export", compare: "Swipe compare", openReport: "The report",
};

// A drawing tool belongs to the clip and bundle panels; another panel ends it.
const dropDrawing = (p: Panel) =>
  p !== "clip" && p !== "bundle" && ["rectangle", "polygon", "select"].includes(shell.get().tool) ? { tool: "none" as const } : {};
export const showPanel = (p: Panel) => shell.set({ page: "map", panel: p, ...dropDrawing(p) });
export function togglePanel(p: Panel) {
  const s = shell.get();
  showPanel(s.page === "map" && s.panel === p ? null : p);
}

export function runAction(a: ActionId, version: string) {
  if (a === "settings" || a === "about") return shell.set({ page: a });
  shell.set({ page: "map" });
  switch (a) {
    case "openProject": return void openProject();
    case "saveProject": return void saveProject(version);
    case "openSurvey": return void openSurvey();
    case "addRaster": return void addRaster();
    case "addVector": return void addVector(false);
    case "addVectorFolder": return void addVector(true);
    case "panelClip": return showPanel("clip");
    case "panelBundle": return togglePanel("bundle");
    case "measureLine": return measure("line");
    case "measureArea": return measure("area");
    case "openReport": return void (activeArchive(documents.get()) && openDialog("report"));
    case "saveMap": return openDialog("snapshot");
    case "convertFile": return openDialog("convert", { path: null });
    case "fileInfo": return void pickInfoFile().then((path) => path && openDialog("fileInfo", { path }));
    case "mergeSurveys": return openDialog("merge");
    case "handoff": return void (activeArchive(documents.get()) && openDialog("handoff"));
    case "surveyCheck": return showDockTab("check");
    case "compare": return shell.set((s) => ({ compare: !s.compare }));
    case "addFromUrl": return openDialog("download");
    case "openBundle": return void pickBundle();
    default:
      shell.set({ error: `${LABELS[a] ?? a} is not available in this build.` });
  }
}
