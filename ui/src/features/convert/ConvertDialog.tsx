import { useCallback, useEffect, useRef, useState } from "react";
import { convertApi, dialogs, errorText, reveal, type ConvertResult, type FileInspection } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { clampPercent, formatSize } from "../../lib/format";
import { fileName } from "../../lib/paths";
import { ANY_DATA_FILTERS } from "../../lib/opening";
import {
  COMPRESSIONS, FORMATS, addKind, chosenFormat, convertRequest, formatName, initialFormat, isRasterFormat,
  layerCount, offeredFormats, outputPicker, phaseLabel, suggestedUtm, targetCrs, toFolder, vectorLayers, type CrsChoice,
} from "./rules";
import { useCrsLookup } from "./useCrsLookup";
import "./dialogs.css";

interface Props {
  /** The file to convert; without one the dialog asks for it first. */
  path: string | null;
  onClose(): void;
  onAdd(kind: "raster" | "vector", path: string): void;
}

export function ConvertDialog({ path: given, onClose, onAdd }: Props) {
  const [path, setPath] = useState<string | null>(given);
  const [inspection, setInspection] = useState<FileInspection | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [formatKey, setFormatKey] = useState("GPKG");
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [crs, setCrs] = useState<CrsChoice>("keep");
  const [other, setOther] = useState("");
  const [zip, setZip] = useState(false);
  const [compression, setCompression] = useState("DEFLATE");
  const [quality, setQuality] = useState(85);
  const [output, setOutput] = useState("");
  const [running, setRunning] = useState<{ phase: string; percent: number } | null>(null);
  const [result, setResult] = useState<{ value: ConvertResult; folder: boolean } | null>(null);
  const picking = useRef(false);
  const busy = running !== null;

  const close = useCallback(() => {
    if (!busy) onClose();
  }, [busy, onClose]);

  // Without a file the picker comes first; cancelling it closes the dialog.
  useEffect(() => {
    if (given || picking.current) return;
    picking.current = true;
    dialogs
      .open({ multiple: false, directory: false, title: "Which file to convert?", filters: ANY_DATA_FILTERS })
      .then((paths) => (paths?.[0] ? setPath(paths[0]) : onClose()), () => onClose())
      .finally(() => (picking.current = false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!path) return;
    // The path is set once (given, or picked at opening), so there is no
    // older inspection to forget; an answer after closing is dropped.
    let live = true;
    convertApi.fileInfo(path).then(
      (i) => {
        if (!live) return;
        setInspection(i);
        setFormatKey(initialFormat(i));
        setChosen(new Set(vectorLayers(i).map((l) => l.name)));
      },
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [path]);

  const inspecting = !!path && !inspection && !error;
  const offered = offeredFormats(inspection);
  const format = chosenFormat(offered, formatKey);
  const layers = vectorLayers(inspection);
  const raster = !!format && isRasterFormat(format);
  const chosenNames = layers.filter((l) => chosen.has(l.name)).map((l) => l.name);
  const folder = !raster && toFolder(format, zip, chosenNames.length);
  const utm = suggestedUtm(inspection);
  const { lookup, pending } = useCrsLookup(other, crs === "other", 350);
  const crsSent = targetCrs(crs, utm, lookup);
  const onePerFile = !!format && format.layers === false && !(zip && format.key === "ESRI Shapefile");
  const canConvert =
    !!path && !!inspection && !!format && !!output && (raster || chosenNames.length > 0) && crsSent !== undefined && !busy;

  const chooseFormat = (key: string) => {
    setFormatKey(key);
    setOutput("");
  };
  const chooseZip = (on: boolean) => {
    setZip(on);
    setOutput("");
  };

  const pickOutput = async () => {
    if (busy || !path || !format || picking.current) return;
    const picker = outputPicker(path, format, zip, folder);
    picking.current = true;
    try {
      if (picker.kind === "folder") {
        const [dir] = (await dialogs.open(picker.options)) ?? [];
        if (dir) setOutput(dir);
      } else {
        const file = await dialogs.save(picker.options);
        if (file) setOutput(file);
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      picking.current = false;
    }
  };

  const convert = async () => {
    if (!canConvert || !path || !format || crsSent === undefined) return;
    const jobId = crypto.randomUUID();
    setRunning({ phase: "inspect", percent: 0 });
    setError(null);
    setResult(null);
    let off: (() => void) | null = null;
    try {
      off = await convertApi.onProgress(jobId, (p) => {
        if (p.job_id === jobId) setRunning({ phase: p.phase, percent: p.percent });
      });
      const request = convertRequest({ input: path, output, format, layers: chosenNames, crs: crsSent, zip, compression, quality });
      const value = await convertApi.file(jobId, request);
      setResult({ value, folder });
    } catch (e) {
      setError(errorText(e));
    } finally {
      off?.();
      setRunning(null);
    }
  };

  const shownFormat = result ? FORMATS.find((f) => f.key === formatKey) ?? format : format;
  const add = result && shownFormat ? addKind(shownFormat, result.folder) : null;
  const resultLine = result
    ? `Written · ${formatSize(result.value.file_size)}` +
      (result.value.raster ? ` · ${result.value.raster[0]} × ${result.value.raster[1]} px` : "") +
      (result.value.layers.length > 0 ? ` · ${layerCount(result.value.layers.length)}` : "")
    : "";

  const footer = (
    <>
      <Button onClick={close} disabled={busy}>{result ? "Close" : "Cancel"}</Button>
      <Button look="primary" disabled={!canConvert} onClick={() => void convert()}>
        {busy ? "Converting…" : result ? "Convert again" : "Convert"}
      </Button>
    </>
  );

  return (
    <Dialog title="Convert a file" width={560} onClose={close} closable={!busy} footer={footer}>
      <div className="dlg">
        {path && (
          <p className="dlg__muted dlg__cut" title={path}>
            {fileName(path)}
            {inspection ? ` · ${inspection.driver} · ${formatSize(inspection.file_size)}` : ""}
          </p>
        )}
        {inspecting && <p className="dlg__busy"><span className="dlg__spin" aria-hidden /> Reading the file…</p>}
        {inspection && format && (
          <>
            <label className="dlg__field">
              <span>Format</span>
              <select value={format.key} disabled={busy} onChange={(e) => chooseFormat(e.target.value)}>
                {(["Vector", "Raster"] as const).map((group) => {
                  const items = offered.filter((f) => isRasterFormat(f) === (group === "Raster"));
                  return items.length === 0 ? null : (
                    <optgroup key={group} label={group}>
                      {items.map((f) => <option key={f.key} value={f.key}>{f.label}</option>)}
                    </optgroup>
                  );
                })}
              </select>
            </label>
            {!raster && layers.length > 1 && (
              <fieldset className="dlg__group">
                <legend>Layers · {chosenNames.length} of {layers.length}</legend>
                <div className="dlg__list">
                  {layers.map((l) => (
                    <label key={l.name} className="dlg__check">
                      <input type="checkbox" checked={chosen.has(l.name)} disabled={busy} onChange={(e) => {
                        const next = new Set(chosen);
                        if (e.target.checked) next.add(l.name);
                        else next.delete(l.name);
                        setChosen(next);
                        setOutput("");
                      }} />
                      <span>{l.name}</span>
                      <span className="dlg__muted">{l.geometry_type} · {l.feature_count}</span>
                    </label>
                  ))}
                </div>
                {onePerFile && (
                  <p className="dlg__muted">{formatName(format)} holds one layer per file: several layers go to a folder, one file each.</p>
                )}
              </fieldset>
            )}
            <label className="dlg__field">
              <span>Coordinate system</span>
              <select value={crs} disabled={busy} onChange={(e) => setCrs(e.target.value as CrsChoice)}>
                <option value="keep">Keep the file's</option>
                <option value="EPSG:4326">WGS 84 (EPSG:4326)</option>
                <option value="EPSG:3857">Web Mercator (EPSG:3857)</option>
                {utm && <option value="utm">{utm.label} ({utm.code})</option>}
                <option value="other">Other…</option>
              </select>
            </label>
            {crs === "other" && (
              <>
                <label className="dlg__field">
                  <span>EPSG code or WKT</span>
                  <input value={other} placeholder="EPSG:28992" disabled={busy} onChange={(e) => setOther(e.target.value)} />
                </label>
                <p className={lookup.state === "bad" ? "dlg__error" : "dlg__muted"} data-testid="crs-line">
                  {lookup.state === "bad"
                    ? "Not a coordinate system GDAL knows"
                    : lookup.state === "ok"
                      ? `${lookup.name || lookup.code || ""}${lookup.units ? ` · ${lookup.units}` : ""}`
                      : pending ? "Looking it up…" : ""}
                </p>
              </>
            )}
            {format.key === "ESRI Shapefile" && (
              <label className="dlg__check">
                <input type="checkbox" checked={zip} disabled={busy} onChange={(e) => chooseZip(e.target.checked)} />
                <span>One zip with every part (what Ketlo and most tools take)</span>
              </label>
            )}
            {(format.key === "GTiff" || format.key === "COG") && (
              <label className="dlg__field">
                <span>Compression</span>
                <select value={compression} disabled={busy} onChange={(e) => setCompression(e.target.value)}>
                  {COMPRESSIONS.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
                </select>
              </label>
            )}
            {(format.key === "JPEG" || ((format.key === "GTiff" || format.key === "COG") && compression === "JPEG")) && (
              <label className="dlg__field">
                <span>JPEG quality · {quality}</span>
                <input type="range" min={50} max={100} value={quality} disabled={busy} onChange={(e) => setQuality(Number(e.target.value))} />
              </label>
            )}
            <div className="dlg__field">
              <span id="convert-out">{folder ? "Folder" : "Save as"}</span>
              <div className="dlg__row">
                <input readOnly aria-labelledby="convert-out" value={output} title={output}
                  placeholder={folder ? "Choose a folder…" : "Choose where to save…"} onClick={() => void pickOutput()} />
                <Button disabled={busy} onClick={() => void pickOutput()}>Browse</Button>
              </div>
            </div>
          </>
        )}
        {running && (
          <div className="dlg__progress">
            <ProgressBar percent={running.percent} label="Conversion" />
            <p className="dlg__muted">{phaseLabel(running.phase)} · {Math.round(clampPercent(running.percent))}%</p>
          </div>
        )}
        {error && <Alert look="destructive">{error}</Alert>}
        {result && (
          <div className="dlg__result" data-testid="convert-result">
            <p>{resultLine}</p>
            <ul className="dlg__files">
              {result.value.files.map((f) => <li key={f} title={f} className="dlg__cut">{fileName(f)}</li>)}
            </ul>
            {result.value.warnings.map((w, i) => <p key={i} className="dlg__accent">{w}</p>)}
            <div className="dlg__row">
              <Button onClick={() => void reveal(result.value.files[0] ?? result.value.output)}>Show in folder</Button>
              {add && <Button onClick={() => onAdd(add, result.value.output)}>Add to the map</Button>}
            </div>
          </div>
        )}
      </div>
    </Dialog>
  );
}
