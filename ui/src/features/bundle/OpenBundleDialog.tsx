import { useCallback, useEffect, useState } from "react";
import { bundlesApi, errorText, type BundleInspection, type BundleVerification } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { CopyButton } from "../../components/kit/CopyButton";
import { Dialog } from "../../components/kit/Dialog";
import { formatSize } from "../../lib/format";
import { bundleView, checkLine } from "./rules";
import "../convert/dialogs.css";
import "./BundlePanel.css";

type Add = (kind: "raster" | "vector", path: string) => void;

// Every text of a bundle is shown as text: names and URL templates come from
// whoever made the file and are never links.
export function OpenBundleDialog({ path, onClose, onAdd }: { path: string; onClose(): void; onAdd: Add }) {
  const [inspection, setInspection] = useState<BundleInspection | null>(null);
  const [verification, setVerification] = useState<BundleVerification | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [extracting, setExtracting] = useState(false);
  const close = useCallback(() => !extracting && onClose(), [extracting, onClose]);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const i = await bundlesApi.inspect(path);
        if (!live) return;
        setInspection(i);
        const v = await bundlesApi.verify(path);
        if (live) setVerification(v);
      } catch (err) {
        if (live) setError(errorText(err));
      }
    })();
    return () => {
      live = false;
    };
  }, [path]);

  const extract = async (entries: { file: string; kind: "raster" | "vector" }[]) => {
    setExtracting(true);
    setError(null);
    try {
      for (const e of entries) onAdd(e.kind, await bundlesApi.extract(path, e.file));
    } catch (err) {
      setError(errorText(err));
    } finally {
      setExtracting(false);
    }
  };

  const v = inspection ? bundleView(inspection) : null;
  const mappable = v ? [
    ...v.basemaps.filter((b) => b.file).map((b) => ({ file: b.file!, kind: "raster" as const })),
    ...v.datasets.filter((d) => d.file).map((d) => ({ file: d.file!, kind: "vector" as const })),
  ] : [];
  const footer = (
    <>
      {mappable.length > 0 && <Button disabled={extracting} onClick={() => void extract(mappable)}>Put on the map</Button>}
      <Button look="primary" disabled={extracting} onClick={close}>Close</Button>
    </>
  );
  return (
    <Dialog title={v?.title ?? "Bundle"} width={640} onClose={close} closable={!extracting} footer={footer}>
      <div className="dlg" data-testid="bundle-dialog">
        {inspection && <p className="dlg__muted">{formatSize(inspection.size)}</p>}
        {!inspection && !error && <p className="dlg__busy"><span className="dlg__spin" aria-hidden /> Reading <span className="dlg__cut">{path}</span></p>}
        {error && <Alert look="destructive">{error}</Alert>}
        {v && inspection && (
          <>
            {v.description && <p>{v.description}</p>}
            {v.rows.map(([k, val]) => (
              <div key={k} className="info__row"><span className="dlg__muted">{k}</span><span>{val}</span></div>
            ))}
            <div className="info__row">
              <span className="dlg__muted">Check</span>
              <span data-testid="bundle-check" className={verification && !verification.ok ? "dlg__error" : undefined}>{checkLine(verification)}</span>
            </div>
            {inspection.warnings.map((w, i) => <p key={i} className="dlg__accent">{w}</p>)}

            {v.basemaps.length > 0 && <h3 className="info__head">{`Basemaps · ${v.basemaps.length}`}</h3>}
            {v.basemaps.map((b, i) => (
              <div key={i} className="bundle__row">
                <span className="bundle__name">{b.name}</span><span className="dlg__muted">{b.line}</span>
                {b.file && <Button look="ghost" disabled={extracting} onClick={() => void extract([{ file: b.file!, kind: "raster" }])}>Map</Button>}
              </div>
            ))}
            {v.online.length > 0 && <h3 className="info__head">{`Online basemaps · ${v.online.length}`}</h3>}
            {v.online.map((b, i) => (
              <div key={i} className="info__row" data-testid="bundle-online"><span>{b.name}</span><code className="info__path">{b.url}</code></div>
            ))}
            {v.datasets.length > 0 && <h3 className="info__head">{`Datasets · ${v.datasets.length}`}</h3>}
            {v.datasets.map((d, i) => (
              <div key={i} className="bundle__row">
                <span className="bundle__name">{d.name}</span><span className="dlg__muted">{d.line}</span>
                {d.file && <Button look="ghost" disabled={extracting} onClick={() => void extract([{ file: d.file!, kind: "vector" }])}>Map</Button>}
              </div>
            ))}
            {v.layers.length > 0 && <h3 className="info__head">{`Layers · ${v.layers.length}`}</h3>}
            {v.layers.map((l, i) => (
              <div key={i} className="bundle__row">
                <span className="bundle__name">{l.name}</span><span className="dlg__muted dlg__grow">{l.line}</span>
                {l.file && <CopyButton label="CSV" title="The layer CSV, to paste into a phone" text={() => bundlesApi.readText(path, l.file!)}
                  onError={(err) => setError(errorText(err))} />}
              </div>
            ))}
            {v.also.length > 0 && (
              <>
                <h3 className="info__head">Also</h3>
                {v.also.map((a, i) => <p key={i}>{a}</p>)}
              </>
            )}
            <details>
              <summary>{`Entries · ${inspection.entries.length}`}</summary>
              <ul className="dlg__files">
                {inspection.entries.map((e) => <li key={e.name}>{`${e.name} · ${formatSize(e.size)}`}</li>)}
              </ul>
            </details>
          </>
        )}
      </div>
    </Dialog>
  );
}
