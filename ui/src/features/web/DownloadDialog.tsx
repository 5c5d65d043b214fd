// "Add from the internet": one dataset downloaded into the data folder (or a
// chosen one) with its progress, then added to the map.
import { Globe } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { dialogs, downloadsApi, errorText } from "../../backend";
import { Dialog } from "../../components/kit/Dialog";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { guessKind, progressLine, progressPercent, type DatasetKind } from "./download";
import "./OnlineLayerDialog.css";

interface Props {
  dataFolder: string | null;
  onClose(): void;
  onDone(path: string, kind: DatasetKind): void;
}

const NOTES: Record<DatasetKind, string> = {
  vector: "Shapefile zip, GeoPackage, GeoJSON, KML, GPX, CSV",
  raster: "GeoTIFF, MBTiles, JPEG 2000, VRT",
};

export function DownloadDialog({ dataFolder, onClose, onDone }: Props) {
  const [address, setAddress] = useState("");
  const [kind, setKind] = useState<DatasetKind>("vector");
  const [byHand, setByHand] = useState(false);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<{ bytes: number; total: number | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [defaultFolder, setDefaultFolder] = useState<string | null>(null);
  const [folder, setFolder] = useState<string | null>(dataFolder);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
    downloadsApi.folder().then(setDefaultFolder, () => undefined);
  }, []);

  const close = () => {
    if (!busy) onClose();
  };

  const download = async () => {
    const url = address.trim();
    if (!url || busy) return;
    setBusy(true);
    setError(null);
    setProgress({ bytes: 0, total: null });
    const jobId = crypto.randomUUID();
    let off: (() => void) | null = null;
    try {
      // Subscribed before the command starts, so no early event is lost.
      off = await downloadsApi.onProgress(jobId, (p) => setProgress({ bytes: p.bytes, total: p.total ?? null }));
      const result = await downloadsApi.fetch(jobId, url, kind, folder);
      onDone(result.path, kind);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
      setProgress(null);
      requestAnimationFrame(() => field.current?.focus());
    } finally {
      off?.();
    }
  };

  const choose = async () => {
    try {
      const [picked] = (await dialogs.open({ directory: true, multiple: false, defaultPath: folder ?? defaultFolder ?? undefined })) ?? [];
      if (picked) setFolder(picked);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const kept = folder ?? (defaultFolder ? `${defaultFolder} (default)` : "…");
  return (
    <Dialog
      title="Add from the internet"
      heading={
        <div>
          <h2><Globe size={15} aria-hidden /> Add from the internet</h2>
          <small>A GeoTIFF or MBTiles, a shapefile zip, a GeoPackage, GeoJSON, KML, GPX or CSV by its address.</small>
        </div>
      }
      width={560}
      className="online-layer"
      bodyClassName="online-layer__body"
      closable={!busy}
      onClose={onClose}
      footer={
        <>
          <button className="kit-button kit-button--secondary" disabled={busy} onClick={close}>Cancel</button>
          <button className="kit-button kit-button--primary" disabled={busy || !address.trim()} onClick={() => void download()}>
            {busy ? "Downloading…" : "Download and add"}
          </button>
        </>
      }
    >
      <label className="online-layer__field">
        <span>Address</span>
        <input
          ref={field} aria-label="Address" className="is-mono" spellCheck={false} value={address} disabled={busy}
          placeholder="https://example.org/data/parcels.zip"
          onChange={(e) => {
            setAddress(e.target.value);
            const g = guessKind(e.target.value);
            if (g && !byHand) setKind(g);
          }}
          onKeyDown={(e) => { if (e.key === "Enter") void download(); }}
        />
      </label>
      <div className="online-layer__field">
        <span>Kind</span>
        <div className="online-layer__inline">
          {(["vector", "raster"] as const).map((k) => (
            <button
              key={k} className={"kit-button " + (kind === k ? "kit-button--primary" : "kit-button--secondary")} aria-pressed={kind === k} disabled={busy}
              onClick={() => { setKind(k); setByHand(true); }}
            >
              {k[0].toUpperCase() + k.slice(1)}
            </button>
          ))}
        </div>
        <small>{`${NOTES.vector} · ${NOTES.raster}`}</small>
      </div>
      {progress && (
        <div data-testid="download-progress">
          <ProgressBar percent={progressPercent(progress.bytes, progress.total)} label="Download" />
          <small>{progressLine(progress.bytes, progress.total)}</small>
        </div>
      )}
      {error && <p className="online-layer__error" role="alert">{error}</p>}
      <div className="online-layer__field">
        <span>Kept under</span>
        <div className="online-layer__inline">
          <code className="online-layer__kept" data-testid="kept-under">{kept}</code>
          <button className="kit-button kit-button--secondary" title="Choose another folder for this download" disabled={busy} onClick={() => void choose()}>Choose…</button>
        </div>
        <small>{`In a folder of its own under ${kind}/; the layer's row shows the file's place. Settings hold the default.`}</small>
      </div>
    </Dialog>
  );
}
