// A bottom strip for the survey panels until the shell's own dock takes
// them: a row of tabs, one body at a time.

import { X } from "lucide-react";
import { useStore } from "../../state/store";
import { activeArchive, useWorkspace } from "../../state/workspace";
import { closeTable, tableRequest } from "./request";
import { TableHost } from "./TableHost";
import "./Dock.css";

export function Dock() {
  const { open } = useStore(tableRequest, (s) => s);
  const info = useWorkspace(activeArchive);
  const files = useWorkspace((s) => s.vectorFiles);
  if (!info && !files.length) return null;
  return (
    <div className={"panels-dock" + (open ? " is-open" : "")} data-testid="dock">
      <div className="panels-dock__tabs" role="tablist">
        <button role="tab" aria-selected={open} onClick={() => tableRequest.set({ open: !open })}>Table</button>
        <span className="panels-dock__spacer" />
        {open && (
          <button className="icon-button" aria-label="Close the dock" title="Close the dock" onClick={closeTable}><X size={14} /></button>
        )}
      </div>
      {open && <div className="panels-dock__body"><TableHost /></div>}
    </div>
  );
}
