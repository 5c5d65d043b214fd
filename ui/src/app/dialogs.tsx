// What each dialog shows. Dialogs are opened by name (state/dialogs) from a
// menu, a panel or a flow; a dialog joins by putting its component under its
// name here, taking what its opener hands it and the shell's state it needs.
// Every one is drawn by the kit's Dialog, so Escape, the backdrop, dragging
// and the focus's way back behave alike.

import type { ComponentType } from "react";
import { errorText } from "../backend";
import { addColumnsLayer } from "../features/bundle/addLayer";
import { OpenBundleDialog } from "../features/bundle/OpenBundleDialog";
import { saveBasemap } from "../features/basemaps/state";
import { ConvertDialog } from "../features/convert/ConvertDialog";
import { LayerEditor } from "../features/definitions/LayerEditor";
import { FileInfoDialog } from "../features/fileinfo/FileInfoDialog";
import { HandoffDialog } from "../features/handoff/HandoffDialog";
import { MergeDialog } from "../features/merge/MergeDialog";
import { ReportDialog } from "../features/report/ReportDialog";
import { SnapshotDialog } from "../features/snapshot/SnapshotDialog";
import { StyleEditorHost } from "../features/styles/StyleEditorHost";
import { DownloadDialog } from "../features/web/DownloadDialog";
import { OnlineLayerDialog } from "../features/web/OnlineLayerDialog";
import { mapHandle } from "../map/handle";
import { keepLayer, takenTables } from "../state/bundleSetup";
import { closeDialog, openDialog, useOpenDialog, type DialogArgs, type DialogId } from "../state/dialogs";
import { useSettings } from "../state/settings";
import { activeArchive, useDocuments } from "../state/documents";
import { addRasterPath, addVectorPath } from "../state/files";
import { shell } from "../state/shell";

type Entry<K extends DialogId> = ComponentType<DialogArgs[K] & { onClose(): void }>;

const addFile = (kind: "raster" | "vector", path: string) => {
  const added = kind === "raster" ? addRasterPath(path) : addVectorPath(path);
  void Promise.resolve(added).catch((err) => shell.set({ error: errorText(err) }));
};
/** The dialog has done its work: it closes and the file joins the map. */
const closeAndAdd = (kind: "raster" | "vector", path: string) => {
  closeDialog();
  addFile(kind, path);
};

// The map area's pixel size for the snapshot; 1200 × 800 when it cannot be measured.
function mapArea() {
  const r = document.querySelector(".shell__canvas")?.getBoundingClientRect();
  return r && r.width > 0 && r.height > 0 ? { width: r.width, height: r.height } : { width: 1200, height: 800 };
}

const useVersion = () => useSettings((s) => s.facts?.version ?? "");
const useSurveys = () => ({
  surveys: useDocuments((s) => s.archives),
  activeId: useDocuments((s) => activeArchive(s)?.id ?? null),
});

function Report({ onClose }: { onClose(): void }) {
  return <ReportDialog {...useSurveys()} version={useVersion()} onClose={onClose} />;
}
function Snapshot({ onClose }: { onClose(): void }) {
  return <SnapshotDialog map={mapHandle.get()} credit="" area={mapArea()} version={useVersion()} onClose={onClose} />;
}
function Handoff({ onClose }: { onClose(): void }) {
  return <HandoffDialog {...useSurveys()} onClose={onClose} />;
}
function Download({ onClose }: { onClose(): void }) {
  const dataFolder = useSettings((s) => s.settings.dataFolder);
  return <DownloadDialog dataFolder={dataFolder} onClose={onClose} onDone={(path, kind) => closeAndAdd(kind, path)} />;
}

export const DIALOGS: { [K in DialogId]: Entry<K> } = {
  report: Report,
  snapshot: Snapshot,
  convert: ({ path, onClose }) => <ConvertDialog path={path} onClose={onClose} onAdd={closeAndAdd} />,
  handoff: Handoff,
  merge: ({ onClose }) => <MergeDialog onClose={onClose} onOpen={(path) => closeAndAdd("vector", path)} />,
  fileInfo: ({ path, onClose }) => (
    <FileInfoDialog path={path} onClose={onClose} onAdd={closeAndAdd} onConvert={(p) => openDialog("convert", { path: p })}
      onBundle={(layer) => { closeDialog(); addColumnsLayer(layer); }} />
  ),
  download: Download,
  // The bundle stays open while its files go on the map one by one.
  openBundle: ({ path, onClose }) => <OpenBundleDialog path={path} onClose={onClose} onAdd={addFile} />,
  style: ({ layerKey, onClose }) => <StyleEditorHost layerKey={layerKey} onClose={onClose} />,
  onlineLayer: ({ basemap, onClose }) => (
    <OnlineLayerDialog basemap={basemap} onClose={onClose} onSave={(b) => { saveBasemap(b); closeDialog(); }} />
  ),
  layerEditor: ({ layer, index, onClose }) => (
    <LayerEditor layer={layer} taken={takenTables(index)} onCancel={onClose} onKeep={(l) => { keepLayer(l, index); closeDialog(); }} />
  ),
};

/** The open dialog, if any. */
export function DialogHost() {
  const open = useOpenDialog();
  if (!open) return null;
  // The store pairs each name with its own arguments; the lookup cannot show it.
  const Shown = DIALOGS[open.id] as ComponentType<{ onClose(): void }>;
  return <Shown key={open.opening} {...open.args} onClose={closeDialog} />;
}
