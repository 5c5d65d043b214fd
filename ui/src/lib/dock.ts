// The bottom dock's tabs and height: which tabs an archive offers, what
// they read, and how far the dock may be dragged.

import { formatCount } from "./format";

export type DockTab = "table" | "media" | "files" | "check" | "info";

export interface DockTabInfo {
  id: DockTab;
  label: string;
}

interface ArchiveCounts {
  photo_count: number;
  video_count: number;
  files: unknown[];
}

/** Without an active archive only the table tab exists (vector files alone). */
export function dockTabs(archive: ArchiveCounts | null, checkFindings: number | null): DockTabInfo[] {
  if (!archive) return [{ id: "table", label: "Table" }];
  return [
    { id: "table", label: "Table" },
    { id: "media", label: `Media (${formatCount(archive.photo_count + archive.video_count)})` },
    { id: "files", label: `Files (${formatCount(archive.files.length)})` },
    { id: "check", label: checkFindings === null ? "Check" : `Check (${formatCount(checkFindings)})` },
    { id: "info", label: "Info" },
  ];
}

/** The tab whose content shows: any tab falls back to the table without an archive. */
export function shownTab(tab: DockTab, hasArchive: boolean): DockTab {
  return hasArchive ? tab : "table";
}

export const DOCK_DEFAULT_HEIGHT = 260;
export const DOCK_COLLAPSED_HEIGHT = 32;
const DOCK_MIN = 120;

/** At least 120 px, at most the map column less 240 px (800 when unknown), never a ceiling below 120. */
export function clampDockHeight(height: number, column: number | null): number {
  const col = column && Number.isFinite(column) && column > 0 ? column : 800;
  const max = Math.max(DOCK_MIN, col - 240);
  const h = Number.isFinite(height) ? height : DOCK_DEFAULT_HEIGHT;
  return Math.round(Math.min(max, Math.max(DOCK_MIN, h)));
}
