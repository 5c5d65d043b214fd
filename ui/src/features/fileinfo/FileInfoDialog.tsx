import { Copy } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { bundlesApi, convertApi, errorText, type FileInspection, type InspectedLayer } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import { layerFromColumns } from "../../lib/layerDefinition";
import { fileName } from "../../lib/paths";
import {
  copyText, crsText, extentText, fieldView, headLine, layerLine, layersOf, localDate, pixelText, sizeLine, storageText,
} from "./format";
import "../convert/dialogs.css";

interface Props {
  path: string;
  onClose(): void;
  onAdd(kind: "raster" | "vector", path: string): void;
  onConvert(path: string): void;
  /** Uses a vector layer's columns as a capture layer of the bundle. */
  onBundle?(layer: InspectedLayer): void;
}

const copy = (text: string) => navigator.clipboard?.writeText(text) ?? Promise.resolve();

function Row({ k, v }: { k: string; v: string }) {
  return (
    <div className="info__row"><span className="dlg__muted">{k}</span><span>{v}</span></div>
  );
}

function LayerCard({ layer, onBundle }: { layer: InspectedLayer; onBundle?(layer: InspectedLayer): void }) {
  const [error, setError] = useState<string | null>(null);
  const copyLayer = async () => {
    try {
      setError(null);
      await copy(await bundlesApi.layerToCsv(layerFromColumns(layer, [])));
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="info__card" data-testid="info-layer">
      <b>{layer.name}</b>
      <div>
        {layerLine(layer)}
        {layer.spatial_index === true && <span className="info__index"> · spatial index</span>}
        {layer.spatial_index === false && <span className="dlg__accent"> · no spatial index</span>}
      </div>
      <Row k="CRS" v={crsText(layer)} />
      <Row k="Extent" v={extentText(layer.bounds_native, 3)} />
      <Row k="Extent WGS 84" v={extentText(layer.bounds_wgs84, 6)} />
      <div className="info__row">
        <span className="dlg__muted">Fields · {layer.fields.length}</span>
        <span>{layer.fields.length === 0 ? "none" : layer.fields.map((f, i) => (
          <span key={i} title={f.alias ?? undefined}>{i > 0 ? ", " : ""}{fieldView(f)}</span>
        ))}</span>
      </div>
      {layer.fields.length > 0 && (
        <div className="dlg__row">
          <Button look="ghost" title="The columns as a Ketlo layer CSV, to paste into a phone (PRD 0040)" onClick={() => void copyLayer()}>
            <Copy size={13} aria-hidden /> Copy as Ketlo layer
          </Button>
          {onBundle && (
            <Button look="ghost" title="Into the Bundle panel as a capture layer" onClick={() => onBundle(layer)}>Add to bundle</Button>
          )}
        </div>
      )}
      {error && <p className="dlg__error">{error}</p>}
    </div>
  );
}

export function FileInfoDialog({ path, onClose, onAdd, onConvert, onBundle }: Props) {
  const [answer, setAnswer] = useState<{ path: string; inspection: FileInspection | null; error: string | null } | null>(null);
  const close = useCallback(() => onClose(), [onClose]);

  useEffect(() => {
    let live = true;
    convertApi.fileInfo(path).then(
      (inspection) => live && setAnswer({ path, inspection, error: null }),
      (e) => live && setAnswer({ path, inspection: null, error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [path]);

  // An answer for another path than the one shown is not this file's.
  const shown = answer?.path === path ? answer : null;
  const i = shown?.inspection ?? null;
  const raster = i?.raster ?? null;
  const layers = i ? layersOf(i) : [];
  const footer = (
    <>
      {raster && <Button onClick={() => onAdd("raster", path)}>Add as raster</Button>}
      {layers.length > 0 && <Button onClick={() => onAdd("vector", path)}>Add as vector layers</Button>}
      {i && <Button onClick={() => onConvert(path)}>Convert…</Button>}
      <Button onClick={() => void copy(copyText(i))}><Copy size={13} aria-hidden /> Copy as text</Button>
      <Button look="primary" onClick={close}>Close</Button>
    </>
  );

  return (
    <Dialog title="File info" width={640} onClose={close} footer={footer}>
      <div className="dlg" data-testid="file-info">
        <p className="dlg__cut" title={path}>
          <b>{i?.name || fileName(path)}</b>
          {i && <span className="dlg__muted"> {headLine(i, localDate, false)}</span>}
        </p>
        {!shown && <p className="dlg__busy"><span className="dlg__spin" aria-hidden /> Reading the file…</p>}
        {shown?.error && <Alert look="destructive">{shown.error}</Alert>}
        {i && (
          <>
            <div className="info__row"><span className="dlg__muted">Path</span><code className="info__path">{i.path}</code></div>
            {i.sidecars.length > 0 && <Row k="Beside it" v={i.sidecars.join(", ")} />}
            {i.warnings.map((w, n) => <p key={n} className="dlg__accent">{w}</p>)}
          </>
        )}
        {raster && (
          <section>
            <h3 className="info__head">Raster</h3>
            <Row k="Size" v={sizeLine(raster)} />
            <Row k="CRS" v={crsText(raster)} />
            <Row k="Pixel" v={pixelText(raster, false) ?? "-"} />
            <Row k="Extent" v={extentText(raster.bounds_native, 3)} />
            <Row k="Extent WGS 84" v={extentText(raster.bounds_wgs84, 6)} />
            <Row k="Storage" v={storageText(raster, false)} />
            <table className="info__bands">
              <thead><tr><th>Band</th><th>Type</th><th>Colour</th><th>No-data</th><th>Overviews</th></tr></thead>
              <tbody>{raster.bands.map((b) => (
                <tr key={b.index}><td>{b.index}</td><td>{b.data_type}</td><td>{b.color_interpretation}{b.palette ? " · palette" : ""}</td>
                  <td>{b.no_data ?? "-"}</td><td>{b.overview_count}</td></tr>
              ))}</tbody>
            </table>
            {raster.metadata.length > 0 && (
              <details>
                <summary>Metadata · {raster.metadata.length}</summary>
                <pre className="info__meta">{raster.metadata.map(([k, v]) => `${k}=${v}`).join("\n")}</pre>
              </details>
            )}
          </section>
        )}
        {layers.length > 0 && (
          <section>
            <h3 className="info__head">Vector · {layers.length} layer{layers.length === 1 ? "" : "s"}</h3>
            {layers.map((l) => <LayerCard key={l.name} layer={l} onBundle={onBundle} />)}
          </section>
        )}
      </div>
    </Dialog>
  );
}
