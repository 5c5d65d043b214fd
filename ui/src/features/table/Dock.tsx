// A bottom strip for the survey panels until the shell's own dock takes
// them: a row of tabs, one body at a time.

import { X } from "lucide-react";
import { activeArchive, useWorkspace } from "../../state/workspace";
import { InfoTab } from "../survey-info/InfoTab";
import { useMedia } from "../survey-info/media";
import { MediaTab } from "../survey-info/MediaTab";
import { showTab, useTableRequest, type DockTab } from "./request";
import { TableHost } from "./TableHost";
import "./Dock.css";

function MediaBody({ archiveId }: { archiveId: string }) {
  const { items, error } = useMedia(archiveId);
  return <MediaTab key={archiveId} archiveId={archiveId} items={items} error={error} />;
}

export function Dock() {
  const { tab } = useTableRequest();
  const info = useWorkspace(activeArchive);
  const files = useWorkspace((s) => s.vectorFiles);
  if (!info && !files.length) return null;
  const shown = !info && tab !== "table" ? null : tab;
  const tabButton = (t: DockTab, label: string) => (
    <button role="tab" aria-selected={shown === t} onClick={() => showTab(shown === t ? null : t)}>{label}</button>
  );
  return (
    <div className={"panels-dock" + (shown ? " is-open" : "")} data-testid="dock">
      <div className="panels-dock__tabs" role="tablist">
        {tabButton("table", "Table")}
        {info && tabButton("info", "Info")}
        {info && tabButton("media", `Media (${info.photo_count + info.video_count})`)}
        <span className="panels-dock__spacer" />
        {shown && (
          <button className="icon-button" aria-label="Close the dock" title="Close the dock" onClick={() => showTab(null)}><X size={14} /></button>
        )}
      </div>
      {shown === "table" && <div className="panels-dock__body"><TableHost /></div>}
      {shown === "info" && info && <div className="panels-dock__body"><InfoTab info={info} /></div>}
      {shown === "media" && info && <div className="panels-dock__body"><MediaBody archiveId={info.id} /></div>}
    </div>
  );
}
