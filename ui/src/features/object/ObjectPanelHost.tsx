// The object panel wired to the workspace: the vector-file hits of the last
// click, the highlight of the shown one, and a width kept across restarts.

import { useMemo, useRef, useState } from "react";
import { readLocal, writeLocal } from "../../app/storage";
import { mapHandle } from "../../map/handle";
import { storedWidth } from "../../lib/survey";
import { useDocuments } from "../../state/documents";
import { escape, selectObject, useSelection } from "../../state/selection";
import { ObjectPanel } from "./ObjectPanel";
import { clampPanelWidth, OBJECT_PANEL_WIDTH_KEY } from "./rules";

export function ObjectPanelHost() {
  const hits = useSelection((s) => s.hits);
  const layers = useDocuments((s) => s.vectorLayers);
  const files = useDocuments((s) => s.vectorFiles);
  const [open, setOpen] = useState(true);
  const [width, setWidth] = useState(() => storedWidth(readLocal(OBJECT_PANEL_WIDTH_KEY), 200, 800, 320));
  const drag = useRef<{ x: number; w: number } | null>(null);
  const sessions = useMemo(() => new Set(files.map((f) => f.id)), [files]);
  const mine = useMemo(() => (hits?.list ?? []).filter((h) => sessions.has(h.source)), [hits, sessions]);
  const fileNames = useMemo(() => Object.fromEntries(files.map((f) => [f.id, f.name])), [files]);
  const mediaSessions = useMemo(() => new Set(files.filter((f) => f.media_folder).map((f) => f.id)), [files]);
  if (!mine.length) return null;
  return (
    // A new click starts the panel again at the first hit's layer.
    <ObjectPanel
      key={hits!.ticket}
      hits={mine} layers={layers} fileNames={fileNames} mediaSessions={mediaSessions} open={open} width={width}
      onToggle={() => setOpen(!open)}
      onClose={() => escape(false)}
      onCurrent={(h) => { if (h) void selectObject({ source: h.source, table: h.table, fid: h.fid }); }}
      onZoomTo={(h) => h.lon !== null && h.lat !== null && mapHandle.get()?.zoomTo([h.lon, h.lat, h.lon, h.lat])}
      onStartResize={(e) => {
        drag.current = { x: e.clientX, w: width };
        const el = e.currentTarget as HTMLElement;
        el.setPointerCapture(e.pointerId);
        let last = width;
        const move = (ev: PointerEvent) => {
          if (!drag.current) return;
          last = clampPanelWidth(drag.current.w + drag.current.x - ev.clientX);
          setWidth(last);
        };
        const up = () => {
          drag.current = null;
          writeLocal(OBJECT_PANEL_WIDTH_KEY, String(last));
          el.removeEventListener("pointermove", move);
          el.removeEventListener("pointerup", up);
        };
        el.addEventListener("pointermove", move);
        el.addEventListener("pointerup", up);
      }}
    />
  );
}
