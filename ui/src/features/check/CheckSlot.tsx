import { useEffect } from "react";
import type { BackupInfo } from "../../backend";
import { mapHandle } from "../../map/handle";
import { CheckPanel } from "./CheckPanel";
import { ensureCheck, lookDuplicates, runCheck, useCheck } from "./store";

interface Props {
  archive: BackupInfo;
  onShow(table: string, fid: number): void;
  onError(text: string): void;
}

/** The check tab's content for one archive: runs the check the first time it shows. */
export function CheckSlot({ archive, onShow, onError }: Props) {
  const id = archive.id;
  const report = useCheck((s) => s.reports[id] ?? null);
  const running = useCheck((s) => s.checking === id);
  const error = useCheck((s) => (s.error?.id === id ? s.error.text : null));
  const duplicates = useCheck((s) => s.duplicates[id] ?? null);
  const looking = useCheck((s) => s.looking === id);
  useEffect(() => ensureCheck(id), [id]);
  const layerName = (table: string) => archive.layers.find((l) => l.table === table)?.display_name || table;
  return (
    <CheckPanel key={id} report={report} running={running} error={error} onRetry={() => void runCheck(id)}
      onShowFinding={onShow} layerName={layerName} duplicates={duplicates} looking={looking}
      onLook={(m, h) => void lookDuplicates(id, m, h, onError)}
      onGoTo={(lon, lat) => mapHandle.get()?.zoomToGeometry({ type: "Point", coordinates: [lon, lat] })} />
  );
}
