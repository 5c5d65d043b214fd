import { FolderOpen } from "lucide-react";
import { useMemo, useState } from "react";
import { dialogs, errorText, reveal, systemApi } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import { snapshotFileName, snapshotRatio, snapshotSize } from "./snapshot";
import type { MapHandle } from "../../map/handle";
import { loadReportFonts } from "../report/browser";
import { sizeText } from "../report/values";
import { decorate, pdfBytes, pngBytes } from "./picture";
import "../report/report.css";

type State = { kind: "idle" } | { kind: "busy" } | { kind: "done"; path: string; size: number } | { kind: "error"; message: string };

interface Props {
  map: MapHandle | null;
  /** The basemap's credit with markup removed; empty without a basemap. */
  credit: string;
  area: { width: number; height: number };
  version: string;
  onClose(): void;
}

export function SnapshotDialog({ map, credit, area, version, onClose }: Props) {
  const [title, setTitle] = useState("");
  const [format, setFormat] = useState<"png" | "pdf">("png");
  const [factor, setFactor] = useState(2);
  const [paper, setPaper] = useState<"a4" | "letter">("a4");
  const [bar, setBar] = useState(true);
  const [withCredit, setWithCredit] = useState(!!credit);
  const [state, setState] = useState<State>({ kind: "idle" });
  const busy = state.kind === "busy";
  const maxBuffer = useMemo(() => map?.maxDrawingBuffer() ?? Infinity, [map]);
  const ratio = snapshotRatio(window.devicePixelRatio, factor, area, maxBuffer);
  const size = snapshotSize(area, ratio);

  const close = () => {
    if (!busy) onClose();
  };

  const save = async () => {
    if (!map) return;
    let path: string | null;
    try {
      path = await dialogs.save({
        defaultPath: snapshotFileName(new Date(), format),
        filters: [format === "png" ? { name: "PNG image", extensions: ["png"] } : { name: "PDF", extensions: ["pdf"] }],
      });
    } catch {
      return;
    }
    if (!path) return;
    setState({ kind: "busy" });
    try {
      const shot = await map.snapshot(ratio);
      const picture = decorate(shot, { title, scaleBar: bar, credit: withCredit && credit ? credit : null });
      const bytes =
        format === "png"
          ? await pngBytes(picture)
          : pdfBytes(picture, { paper, title, version, center: shot.center, zoom: shot.zoom, fonts: await loadReportFonts(), now: new Date() });
      const written = await systemApi.saveFile(path, bytes);
      setState({ kind: "done", path, size: written });
    } catch (e) {
      setState({ kind: "error", message: errorText(e) });
    }
  };

  const done = state.kind === "done";
  return (
    <Dialog
      title="Save the map"
      width={520}
      onClose={close}
      closable={!busy}
     
      footer={
        <>
          <Button look="ghost" onClick={close} disabled={busy}>{done ? "Close" : "Cancel"}</Button>
          <Button look="primary" onClick={() => void save()} disabled={busy || !map}>{busy ? "Drawing…" : "Save…"}</Button>
        </>
      }
    >
      <fieldset className="report-dialog" disabled={busy} style={{ border: 0, margin: 0, padding: 0 }}>
        <p className="report-dialog__lead">
          The view as it is on the map, at the screen's pixels or a multiple of them, with a scale bar and the basemap's credit line.
        </p>
        <label className="report-dialog__row">
          <span>Title</span>
          <input value={title} placeholder="None" onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label className="report-dialog__row">
          <span>Format</span>
          <select value={format} onChange={(e) => setFormat(e.target.value as "png" | "pdf")}>
            <option value="png">PNG image</option>
            <option value="pdf">PDF, one page</option>
          </select>
        </label>
        <label className="report-dialog__row">
          <span>Resolution</span>
          <select value={factor} onChange={(e) => setFactor(Number(e.target.value))}>
            <option value={1}>Screen (1×)</option>
            <option value={2}>Double (2×)</option>
            <option value={3}>Triple (3×)</option>
          </select>
        </label>
        {format === "pdf" && (
          <label className="report-dialog__row">
            <span>Paper</span>
            <select value={paper} onChange={(e) => setPaper(e.target.value as "a4" | "letter")}>
              <option value="a4">A4</option>
              <option value="letter">Letter</option>
            </select>
          </label>
        )}
        <label className="report-dialog__check">
          <input type="checkbox" checked={bar} onChange={(e) => setBar(e.target.checked)} /> Scale bar
        </label>
        <label className="report-dialog__check" title={credit || "No basemap is on"}>
          <input type="checkbox" checked={withCredit && !!credit} disabled={!credit} onChange={(e) => setWithCredit(e.target.checked)} /> Credit line
        </label>
        <p className="report-dialog__hint" data-testid="snapshot-size">{`${size.width} × ${size.height} px`}</p>
        {state.kind === "done" && (
          <div className="report-dialog__done">
            <span>{`${state.path.split(/[\\/]/).pop()} · ${sizeText(state.size)}`}</span>
            <Button look="ghost" title="Show in folder" aria-label="Show in folder" onClick={() => void reveal(state.path)}>
              <FolderOpen size={14} aria-hidden />
            </Button>
          </div>
        )}
        {state.kind === "error" && <Alert look="destructive">{state.message}</Alert>}
      </fieldset>
    </Dialog>
  );
}
