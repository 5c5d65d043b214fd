// What each tab of the bottom dock shows. The dock itself is generic: a
// screen joins it by putting its component under its tab here, taking the
// props of components/shell/dockPanel and reporting back through the callbacks.

import { useEffect, type ComponentType } from "react";
import type { DockPanelProps } from "../components/shell/dockPanel";
import { CheckSlot } from "../features/check/CheckSlot";
import { FilesTab } from "../components/shell/FilesTab";
import { InfoTab } from "../features/survey-info/InfoTab";
import { MediaTab } from "../features/survey-info/MediaTab";
import { TablePanel } from "../features/table/TableHost";
import type { DockTab } from "../lib/dock";
import { loadMedia, useMedia } from "../state/media";


function MediaSlot({ media, archive, onSelect }: DockPanelProps) {
  // Whenever the tab shows an archive, whether the tab or the archive changed.
  const id = archive?.id ?? null;
  useEffect(() => {
    if (id) void loadMedia(id);
  }, [id]);
  const error = useMedia((s) => (archive ? s.mediaErrors[archive.id] ?? null : null));
  return archive ? (
    <MediaTab key={archive.id} archiveId={archive.id} items={media} error={error} files={archive.files}
      onLocate={(m) => onSelect({ source: m.source, table: m.table, fid: m.fid }, true)} />
  ) : null;
}

export const DOCK_PANELS: Record<DockTab, ComponentType<DockPanelProps>> = {
  table: TablePanel,
  media: MediaSlot,
  files: ({ archive }) => <FilesTab files={archive?.files ?? []} />,
  check: ({ archive, onSelect, onError }) => (archive ? (
    <CheckSlot archive={archive} onError={onError} onShow={(table, fid) => onSelect({ source: "survey", table, fid }, true)} />
  ) : null),
  info: ({ archive }) => (archive ? <InfoTab info={archive} /> : null),
};
