// What is open: survey archives (one of them active), rasters, vector files
// with their layers, the project file, and what is being opened or added.
// The flows that change it are files.ts and project.ts.

import type { BackupInfo, LayerInfo, RasterInfo, TileJson, VectorFileInfo } from "../backend";
import type { DisplayStyle } from "../lib/styles";
import { createStore, useStore } from "./store";

export interface RasterEntry {
  view: RasterInfo;
  version: number;
  opacity: number;
  visible: boolean;
}
export interface VectorLayerEntry {
  key: string;
  sessionId: string;
  table: string;
  layer: LayerInfo;
  tilejson: TileJson;
  style: DisplayStyle;
}

export interface DocumentsState {
  archives: BackupInfo[];
  active: string | null;
  rasters: RasterEntry[];
  /** Percent done per raster view whose overviews are being built. */
  preparing: Record<string, number>;
  vectorFiles: VectorFileInfo[];
  vectorLayers: VectorLayerEntry[];
  /** A survey archive or a project is being opened. */
  opening: boolean;
  adding: { name: string; phase: string; start: number } | null;
  projectPath: string | null;
}

export const documents = createStore<DocumentsState>({
  archives: [],
  active: null,
  rasters: [],
  preparing: {},
  vectorFiles: [],
  vectorLayers: [],
  opening: false,
  adding: null,
  projectPath: null,
});

export const useDocuments = <T,>(pick: (s: DocumentsState) => T): T => useStore(documents, pick);

export const activeArchive = (s: Pick<DocumentsState, "archives" | "active">) => s.archives.find((a) => a.id === s.active) ?? null;
