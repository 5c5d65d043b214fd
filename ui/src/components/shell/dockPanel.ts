// What every tab of the bottom dock is handed: the active archive, the open
// vector files, the selection, the archive's media, and the callbacks by
// which it reports back to the shell.

import type { BackupInfo, MediaItem, VectorFileInfo } from "../../backend";
import type { DockTab } from "../../lib/dock";
import type { VectorLayerEntry } from "../../state/documents";
import type { Selection } from "../../state/selection";

export interface DockPanelProps {
  /** The active archive, or null when only vector files are open. */
  archive: BackupInfo | null;
  vectorFiles: VectorFileInfo[];
  vectorLayers: VectorLayerEntry[];
  selection: Selection | null;
  /** The archive's media once `list_media` answered, else null ("Loading…"). */
  media: MediaItem[] | null;
  onSelect(key: Selection | null, follow: boolean): void;
  onShowTab(tab: DockTab): void;
  onError(text: string): void;
}
