// The clip and export panel: a clip shape drawn or picked from a polygon file,
// then MBTiles, GeoTIFF and GeoPackage exports through the job runner.
import { ChevronDown, ChevronRight, Eraser, FolderOpen, MousePointer2, Pentagon, Square, Trash, X, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import {
  convertApi, dialogs, errorText, mapLayersApi, reveal,
  type CogResult, type Json, type CombineResult, type MbtilesResult,
} from "../../backend";
import { TilingOptionsForm } from "../../components/jobs/TilingOptionsForm";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { formatCount, formatSize, plural } from "../../lib/format";
import { buildConvertOptions, DEFAULT_TILING, phaseText, type TilingOptions } from "../../lib/jobs";
import { fileName } from "../../lib/paths";
import { runJob, useJobs } from "../../state/jobs";
import { useSettings } from "../../state/settings";
import { mapHandle } from "../../map/handle";
import { useDocuments } from "../../state/documents";
import { addRasterPath } from "../../state/files";
import { useMapView } from "../../state/mapView";
import { setTool } from "../../state/selection";
import { shell, useShell, type Tool } from "../../state/shell";
import {
  autoKind, canExport, clipBox, clipSources, clipStatus, COMPRESSIONS, exportLabel, exportRasters,
  followCompression, followZooms, proposedNames, validBox, type Compression, type ExportKind,
} from "./clipRules";
import { pickPolygons, clearPolygons, setPicked, useClipShape } from "./clipState";
import "./ClipPanel.css";

const KINDS: { value: ExportKind; label: string }[] = [
  { value: "mbtiles", label: "MBTiles" }, { value: "cog", label: "GeoTIFF" }, { value: "gpkg", label: "GeoPackage" },
];
const FILTERS: Record<ExportKind, { name: string; extensions: string[] }> = {
  mbtiles: { name: "MBTiles", extensions: ["mbtiles"] },
  cog: { name: "GeoTIFF", extensions: ["tif", "tiff"] },
  gpkg: { name: "GeoPackage", extensions: ["gpkg"] },
};
const TOOLS: { tool: Tool; label: string; icon: LucideIcon }[] = [
  { tool: "rectangle", label: "Draw a rectangle", icon: Square },
  { tool: "polygon", label: "Draw a polygon (click the corners, click the first one to close)", icon: Pentagon },
  { tool: "select", label: "Edit: drag a shape, a vertex or a midpoint", icon: MousePointer2 },
];

export function ClipPanel() {
  const facts = useSettings((s) => s.facts);
  const job = useJobs((s) => s.job);
  const outcome = useJobs((s) => s.outcome);
  const jobError = useJobs((s) => s.error);
  const tool = useShell((s) => s.tool);
  const rasterEntries = useDocuments((s) => s.rasters);
  const vectorLayers = useDocuments((s) => s.vectorLayers);
  const visible = useMapView((s) => s.visible);
  const { drawn, file, picked, shape } = useClipShape();

  const gdal = facts?.gdal.available ?? true;
  const geos = facts?.gdal.geos ?? true;
  const busy = job !== null;

  const [chosenKind, setKind] = useState<ExportKind>("mbtiles");
  const [leftOut, setLeftOut] = useState<Set<string>>(new Set());
  const [tiling, setTiling] = useState<TilingOptions>(DEFAULT_TILING);
  const [outputs, setOutputs] = useState<Record<ExportKind, string>>({ mbtiles: "", cog: "", gpkg: "" });
  const [proposed, setProposed] = useState<Record<ExportKind, string>>({ mbtiles: "", cog: "", gpkg: "" });
  const [compression, setCompression] = useState<Compression>("jpeg");
  const [quality, setQuality] = useState(85);
  const [estimate, setEstimate] = useState<{ key: string; value: number } | null>(null);
  const [tablesOpen, setTablesOpen] = useState(false);
  const [followed, setFollowed] = useState<string | null>(null);

  // Rasters are listed top first, as in the Layers panel.
  const rasters = rasterEntries.map((r) => r.view);
  const fileInfo = file ? { path: file.path, features: file.features } : null;
  // The same features travel as the back end's cutline.
  const cutline = shape as unknown as Json | null;
  const box = clipBox(shape, rasters.length ? rasters[rasters.length - 1].bounds : null);
  const chosen = exportRasters(rasters, leftOut);
  const sources = clipSources(vectorLayers, visible);
  const visibleTables = sources.reduce((n, s) => n + s.tables.length, 0);
  const kind = autoKind(chosenKind, rasters.length, vectorLayers.length);

  // A new base raster brings its own defaults (set while rendering, so the
  // first paint already shows them).
  const baseId = chosen.base?.id ?? null;
  if (baseId !== followed) {
    setFollowed(baseId);
    if (chosen.base && chosen.facts) {
      setProposed((p) => ({ ...p, ...proposedNames(chosen.base!.path) }));
      setTiling((t) => ({ ...t, ...followZooms(t.minZoom, chosen.facts!.native_zoom ?? chosen.base!.native_zoom) }));
      setCompression(followCompression(chosen.facts.data_type));
    }
  }
  const firstTable = sources[0]?.tables[0] ?? null;
  if (firstTable && !proposed.gpkg) setProposed((p) => ({ ...p, gpkg: `${firstTable}-clip.gpkg` }));

  // Estimates may overlap: an answer counts only for the question now shown.
  const estimateKey = validBox(box) ? `${box.join(",")}|${tiling.minZoom}|${tiling.maxZoom}` : "";
  useEffect(() => {
    if (!estimateKey || !validBox(box)) return;
    convertApi.estimateTiles(box, tiling.minZoom, tiling.maxZoom).then(
      (value) => setEstimate({ key: estimateKey, value }),
      () => undefined,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [estimateKey]);
  const shownEstimate = estimate && estimate.key === estimateKey ? estimate.value : null;

  const chooseOutput = async (k: ExportKind) => {
    try {
      const path = await dialogs.save({ defaultPath: outputs[k] || proposed[k] || undefined, filters: [FILTERS[k]] });
      if (path) setOutputs((o) => ({ ...o, [k]: path }));
    } catch (err) {
      shell.set({ error: errorText(err) });
    }
  };

  const convert = chosen.base && chosen.facts
    ? buildConvertOptions({
      options: tiling, raster: chosen.facts, inputPath: chosen.base.path, outputPath: outputs.mbtiles,
      defaultWorkers: facts?.default_workers, clip: cutline, inputs: chosen.inputs,
    })
    : null;

  const enabled = canExport({
    kind, busy, gdal, geos, output: outputs[kind], base: !!chosen.base,
    baseKnown: !!chosen.facts && (kind !== "mbtiles" || !!convert?.options), visibleVectors: visibleTables, clipped: !!shape,
  });

  const start = async () => {
    if (!enabled) return;
    if (kind === "mbtiles" && convert?.options) {
      const result = await runJob("mbtiles", (id) => convertApi.run(id, convert.options));
      if (result) await addRasterPath(result.output_path).catch((err) => shell.set({ error: errorText(err) }));
    } else if (kind === "cog" && chosen.base) {
      await runJob("cog", (id) => mapLayersApi.exportCog(id, {
        input_path: chosen.base!.path, output_path: outputs.cog, compression,
        ...(compression === "jpeg" ? { quality } : {}),
        ...(chosen.inputs ? { inputs: chosen.inputs } : {}),
        ...(cutline ? { cutline } : {}),
      }));
    } else if (kind === "gpkg") {
      setTablesOpen(false);
      await runJob("gpkg", (id) => mapLayersApi.clipVectorLayers(id, { sources, output: outputs.gpkg, ...(cutline ? { cutline } : {}) }));
    }
  };

  const nothing = rasters.length === 0 && vectorLayers.length === 0;
  const compressionNote = COMPRESSIONS.find((c) => c.value === compression)?.note ?? "";
  return (
    <div className="clip">
      <div className="clip__body">
        <section className="clip__section" aria-labelledby="clip-shape-title">
          <h3 id="clip-shape-title">Clip shape</h3>
          {!gdal && (
            <Alert look="destructive"><strong>GDAL is not available</strong><br />Clipping and conversion need GDAL. See About for what is missing.</Alert>
          )}
          <div className="clip__tools" role="toolbar" aria-label="Drawing">
            {TOOLS.map((t) => (
              <Button key={t.tool} look={tool === t.tool ? "primary" : "secondary"} aria-pressed={tool === t.tool} disabled={busy}
                title={t.label} aria-label={t.label} onClick={() => setTool(tool === t.tool ? "none" : t.tool)}><t.icon size={16} aria-hidden /></Button>
            ))}
            <span className="clip__gap" />
            <Button disabled={!drawn.length} title="Delete the selected shape" aria-label="Delete the selected shape"
              onClick={() => mapHandle.get()?.deleteSelectedDrawn()}><Trash size={16} aria-hidden /></Button>
            <Button disabled={!drawn.length} title="Clear every drawn shape" aria-label="Clear every drawn shape"
              onClick={() => { mapHandle.get()?.clearDrawn(); setTool("none"); }}><Eraser size={16} aria-hidden /></Button>
          </div>
          <div className="clip__file">
            <input readOnly aria-label="Polygon file" placeholder="Polygons from a file…" value={file ? fileName(file.path) : ""}
              title={file?.path} onClick={() => !busy && gdal && void pickPolygons()} />
            <Button title="Shapefile, GeoJSON, KML or KMZ" aria-label="Pick a polygon file" disabled={busy || !gdal}
              onClick={() => void pickPolygons()}><FolderOpen size={16} aria-hidden /></Button>
            {file && (
              <Button disabled={busy} title="Remove the file's polygons" aria-label="Remove the file's polygons" onClick={clearPolygons}>
                <X size={16} aria-hidden />
              </Button>
            )}
          </div>
          {file && (
            <div className="clip__filefacts">
              <p>{plural(file.features.length, "polygon", "polygons")}
                {file.skipped > 0 && `, ${plural(file.skipped, "other feature", "other features")} skipped`}
                {file.crsName && ` · ${file.crsName}`}</p>
              <p>
                {"Click a polygon on the map to pick it. "}
                {picked.size > 0 ? `${picked.size} picked.` : "None picked: all of them clip."}{" "}
                <button className="clip__link" disabled={busy} onClick={() => setPicked(file.features.map((f) => f.id!))}>All</button>{" "}
                <button className="clip__link" disabled={busy} onClick={() => setPicked([])}>None</button>{" "}
                <button className="clip__link" onClick={() => mapHandle.get()?.zoomTo(file.bounds)}>Fit</button>
              </p>
              {file.warnings.map((w) => <p key={w} className="clip__warning">{w}</p>)}
            </div>
          )}
          <p className="clip__status" data-testid="clip-status">{clipStatus(drawn.length, fileInfo, picked.size)}</p>
        </section>

        <section className="clip__section" aria-labelledby="clip-export-title">
          <h3 id="clip-export-title">Export</h3>
          {nothing ? <p>Add a raster or a vector layer first (Layers panel).</p> : (
            <>
              <div className="clip__kinds" role="radiogroup" aria-label="Export as">
                {KINDS.map((k) => (
                  <label key={k.value}>
                    <input type="radio" name="clip-kind" value={k.value} checked={kind === k.value}
                      disabled={busy || (k.value === "gpkg" ? vectorLayers.length === 0 : rasters.length === 0)}
                      onChange={() => setKind(k.value)} />
                    {k.label}
                  </label>
                ))}
              </div>

              {kind !== "gpkg" && rasters.length > 1 && (
                <fieldset className="clip__rasters">
                  <legend>Rasters in the export</legend>
                  {rasters.map((r) => (
                    <label key={r.id} title={r.path}>
                      <input type="checkbox" checked={!leftOut.has(r.id)} disabled={busy} onChange={() => setLeftOut((s) => {
                        const n = new Set(s);
                        if (n.has(r.id)) n.delete(r.id); else n.add(r.id);
                        return n;
                      })} />
                      <span>{r.name}</span> <span className="clip__muted">{`zoom ${r.native_zoom}`}</span>
                    </label>
                  ))}
                  <p className="clip__muted">{chosen.mosaic
                    ? "Mosaicked into one, stacked as in the Layers list: the top one wins where they overlap. At the finest resolution, in their shared coordinate system (Web Mercator when they differ)."
                    : "One raster, as it is."}</p>
                </fieldset>
              )}

              {kind === "gpkg" && (
                <>
                  <OutputField id="clip-gpkg-out" label="GeoPackage file" value={outputs.gpkg} disabled={busy} onPick={() => void chooseOutput("gpkg")} />
                  <p className="clip__muted">
                    {`${visibleTables} visible ${visibleTables === 1 ? "layer becomes" : "layers become"} a table each, in WGS 84, ${shape ? "cut to the clip shape" : "whole"}. What Ketlo imports as a dataset.`}
                  </p>
                  {!geos && <Alert look="warning">This GDAL build has no GEOS; vector clipping needs it.</Alert>}
                </>
              )}

              {kind === "mbtiles" && chosen.base && chosen.facts && (
                <>
                  <OutputField id="clip-mbtiles-out" label="MBTiles file" value={outputs.mbtiles} disabled={busy} onPick={() => void chooseOutput("mbtiles")} />
                  <fieldset disabled={busy} className="clip__plain">
                    <TilingOptionsForm value={tiling} onChange={setTiling} raster={chosen.facts} facts={facts} idPrefix="clip" />
                  </fieldset>
                  <p className="clip__muted" data-testid="clip-estimate">
                    {shownEstimate === null ? "Tile estimate unavailable."
                      : `Up to ${formatCount(shownEstimate)} tiles across zoom ${tiling.minZoom}–${tiling.maxZoom}${shape ? " over the clip's box" : ""}.`}
                  </p>
                </>
              )}

              {kind === "cog" && chosen.base && (
                <>
                  <OutputField id="clip-cog-out" label="GeoTIFF file" value={outputs.cog} disabled={busy} onPick={() => void chooseOutput("cog")} />
                  <label htmlFor="clip-compression">Compression</label>
                  <select id="clip-compression" value={compression} disabled={busy} onChange={(e) => setCompression(e.target.value as Compression)}>
                    {COMPRESSIONS.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
                  </select>
                  {compression === "jpeg" && (
                    <>
                      <label htmlFor="clip-cog-quality">{`Quality: ${quality}`}</label>
                      <input id="clip-cog-quality" type="range" min={30} max={100} value={quality} disabled={busy}
                        onChange={(e) => setQuality(Number(e.target.value))} />
                    </>
                  )}
                  <p className="clip__muted">
                    {`${compressionNote} ${chosen.mosaic
                      ? "The inputs' shared coordinate system (Web Mercator when they differ) at the finest resolution"
                      : "The raster's own coordinate system and resolution"}, with overviews, so it opens here instantly and tiles later.`}
                  </p>
                </>
              )}
            </>
          )}
        </section>
      </div>

      <footer className="clip__footer">
        <div className="clip__results">
          {job && (
            <div className="clip__progress">
              <ProgressBar percent={job.progress.percent} label="Export progress" />
              <span>{`${phaseText(job.kind, job.progress.phase)} · ${Math.round(job.progress.percent)}%`}</span>
            </div>
          )}
          {jobError && <Alert look="destructive"><strong>Something went wrong</strong><br />{jobError}</Alert>}
          {outcome?.kind === "mbtiles" && <MbtilesOutcome r={outcome.result as MbtilesResult} />}
          {outcome?.kind === "cog" && <CogOutcome r={outcome.result as CogResult} />}
          {outcome?.kind === "gpkg" && <GpkgOutcome r={outcome.result as CombineResult} open={tablesOpen} onToggle={() => setTablesOpen(!tablesOpen)} />}
        </div>
        <Button look="primary" className="clip__go" disabled={!enabled} onClick={() => void start()}>
          {exportLabel(kind, job && ["mbtiles", "cog", "gpkg"].includes(job.kind) ? (job.kind as ExportKind) : null, !!shape)}
        </Button>
      </footer>
    </div>
  );
}

function OutputField(p: { id: string; label: string; value: string; disabled: boolean; onPick(): void }) {
  return (
    <div className="clip__output">
      <label htmlFor={p.id}>{p.label}</label>
      <div>
        <input id={p.id} readOnly placeholder="Choose where to save…" value={p.value} title={p.value}
          onClick={() => !p.disabled && p.onPick()} />
        <Button disabled={p.disabled} onClick={p.onPick}>Browse</Button>
      </div>
    </div>
  );
}

const Warnings = ({ list }: { list: string[] }) => <>{list.map((w) => <p key={w} className="clip__warning">{w}</p>)}</>;

function MbtilesOutcome({ r }: { r: MbtilesResult }) {
  return (
    <Alert>
      <strong>Basemap ready</strong>
      <p>{`${plural(r.tile_count, "tile", "tiles")}, ${formatSize(r.file_size)}, ${r.format.toUpperCase()}, zoom ${r.min_zoom}–${r.max_zoom}. It is on the map as a raster.`}</p>
      <Warnings list={r.warnings} />
      <Button look="ghost" onClick={() => void reveal(r.output_path)}>Show in folder</Button>
      <p>Copy the file to the phone and import it from Ketlo's Library (Add Dataset › Raster).</p>
    </Alert>
  );
}

function CogOutcome({ r }: { r: CogResult }) {
  return (
    <Alert>
      <strong>GeoTIFF ready</strong>
      <p>{`${r.width} × ${r.height} px, ${formatSize(r.file_size)}.`}</p>
      <Warnings list={r.warnings} />
      <Button look="ghost" onClick={() => void reveal(r.output_path)}>Show in folder</Button>
      <Button look="ghost" onClick={() => void addRasterPath(r.output_path).catch((err) => shell.set({ error: errorText(err) }))}>Add it to the map</Button>
    </Alert>
  );
}

function GpkgOutcome({ r, open, onToggle }: { r: CombineResult; open: boolean; onToggle(): void }) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <Alert>
      <strong>GeoPackage ready</strong>
      <p>
        <button className="clip__link" aria-expanded={open} title={open ? "Hide the tables" : "List the tables"} onClick={onToggle}>
          {`${plural(r.layers.length, "table", "tables")}, ${formatSize(r.file_size)}`} <Chevron size={12} aria-hidden />
        </button>
      </p>
      {open && (
        <ul className="clip__tables">
          {r.layers.map((l) => (
            <li key={`${l.source}/${l.name}`}>{`${l.name} · ${l.feature_count < 0 ? "?" : plural(l.feature_count, "feature", "features")}`}</li>
          ))}
        </ul>
      )}
      <Warnings list={r.warnings} />
      <p>
        <span title={r.output}>{`Output: ${fileName(r.output)}`}</span>{" "}
        <button className="clip__link" title="Show in folder" onClick={() => void reveal(r.output)}>Show</button>
      </p>
      <p>Copy the file to the phone and import it from Ketlo's Library (Add Dataset › Vector).</p>
    </Alert>
  );
}
