import { Settings2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import {
  bundlesApi, dialogs, errorText, mapLayersApi, reveal, systemApi,
  type BundleBuildResult, type Json, type VectorFieldInfo,
} from "../../backend";
import { TilingOptionsForm } from "../../components/jobs/TilingOptionsForm";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { ProgressBar } from "../../components/kit/ProgressBar";
import { bundleFileName, buildPlan, carriesKey, geometryKind, isMbtiles, type PlanLayer, type PlanRaster } from "./plan";
import { newSetupBasemap, type GroupKind, type SetupGroup } from "./setup";
import { formatCount } from "../../lib/format";
import { useNewestAnswer } from "../../lib/newest";
import { phaseText } from "../../lib/jobs";
import { diagnosticsText, type Diagnostic } from "../../lib/layerDefinition";
import { mapHandle } from "../../map/handle";
import { changeSetup, takenTables, useBundleSetup, useSetupGeneration } from "../../state/bundleSetup";
import { openDialog } from "../../state/dialogs";
import { runJob, useJobs } from "../../state/jobs";
import { useSettings } from "../../state/settings";
import { useDocuments } from "../../state/documents";
import { useMapView } from "../../state/mapView";
import { useBasemaps } from "../basemaps/state";
import { clipShape, type ClipFeature } from "../clip/clipRules";
import { clipFile } from "../clip/clipState";
import { useCrsLookup } from "../convert/useCrsLookup";
import { pickBundle } from "./openBundle";
import {
  CRS_EMPTY, CRS_UNKNOWN, crsLine, crsQuery, drawnGroup, epsgNumber, firstTextColumn, groupTakes, importedDefinitions,
  layerSwatch, onlineRows, tableGroup, tickOnline, unlistedOnline, untickOnline, writtenLines, type GroupForm, type ReadAnswer,
} from "./rules";
import "./BundlePanel.css";

const GROUPS: { kind: GroupKind; title: string; hint: string }[] = [
  { kind: "geofences", title: "Geofences", hint: "From a layer on the map (polygons as areas, lines as corridors, points as circles) or from the drawn shapes." },
  { kind: "landmarks", title: "Landmarks", hint: "From a point layer on the map: name, category and description from its columns." },
  { kind: "destinations", title: "Destinations", hint: "Where the crew should go: the phone points at each and sounds an arrival alarm. Points; a line or a polygon gives its first vertex. Offered, never compelled." },
];

function useDrawn(): ClipFeature[] {
  const version = useMapView((s) => s.drawVersion);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => (mapHandle.get()?.drawnShapes() ?? []) as ClipFeature[], [version]);
}

interface OpenForm extends GroupForm {
  kind: GroupKind;
  fields: VectorFieldInfo[];
}

/** The panel starts afresh, fields and all, when a project replaces the setup. */
export function BundlePanel() {
  return <SetupPanel key={useSetupGeneration()} />;
}

function SetupPanel() {
  const setup = useBundleSetup((s) => s);
  const facts = useSettings((s) => s.facts);
  const country = useSettings((s) => s.settings.country);
  const job = useJobs((s) => s.job);
  const outcome = useJobs((s) => s.outcome);
  const jobError = useJobs((s) => s.error);
  const rasterEntries = useDocuments((s) => s.rasters);
  const vectorLayers = useDocuments((s) => s.vectorLayers);
  const vectorFiles = useDocuments((s) => s.vectorFiles);
  const opacity = useMapView((s) => s.opacity);
  const basemapId = useMapView((s) => s.basemap.id);
  const basemapList = useBasemaps();
  const file = clipFile.use((s) => s.file);
  const picked = clipFile.use((s) => s.picked);
  const drawn = useDrawn();
  const busy = job !== null;

  const [outPath, setOutPath] = useState("");
  const [importError, setImportError] = useState<string | null>(null);
  const [diagnostics, setDiagnostics] = useState<Diagnostic[]>([]);
  const [optionsFor, setOptionsFor] = useState<string | null>(null);
  const [form, setForm] = useState<OpenForm | null>(null);
  const [drawnName, setDrawnName] = useState("");

  const rasters: PlanRaster[] = rasterEntries.map((r) => ({
    id: r.view.id, path: r.view.path, name: r.view.name, opacity: r.opacity,
    facts: r.view.data_type ? { data_type: r.view.data_type, native_zoom: r.view.native_zoom } : null,
  }));
  const layers: (PlanLayer & { identifier: string; color: string; geometry: string; count: number })[] = vectorLayers.map((l) => {
    const geometryType = l.tilejson?.geometry_type || l.layer.geometry_type;
    return {
      key: l.key, sessionId: l.sessionId, table: l.table, geometryType, style: l.style,
      path: vectorFiles.find((f) => f.id === l.sessionId)?.path ?? "",
      identifier: l.layer.identifier || l.table, color: l.style.color, geometry: geometryKind(geometryType), count: l.layer.feature_count,
    };
  });
  const fileInfo = file ? { path: file.path, features: file.features } : null;
  const shape = useMemo(() => clipShape(drawn, fileInfo, picked), [drawn, file, picked]); // eslint-disable-line react-hooks/exhaustive-deps
  // The view counts only when the plan leaves; nothing the panel shows depends on it.
  const planWith = (view: { center: [number, number]; zoom: number } | null) => buildPlan({
    setup, outPath, rasters, layers, opacity, clip: shape as unknown as Json | null, country,
    view, version: facts?.version ?? "", defaultWorkers: facts?.default_workers,
  });
  const outcomeOfPlan = planWith(null);
  const gdal = facts?.gdal.available ?? true;
  const gdalMissing = !gdal && outcomeOfPlan.needsGdal;
  const enabled = !busy && outPath !== "" && outcomeOfPlan.blocking.length === 0 && !gdalMissing;

  // ---------------------------------------------------------------- export coordinate system
  const [crsText, setCrsText] = useState(setup.survey.exportCrs === null ? "" : String(setup.survey.exportCrs));
  const crsEmpty = crsText.trim() === "";
  const { lookup, settled } = useCrsLookup(crsQuery(crsText), !crsEmpty, 300);
  useEffect(() => {
    if (crsEmpty) changeSetup((s) => ({ survey: { ...s.survey, exportCrs: null } }));
    else if (lookup.state === "ok") changeSetup((s) => ({ survey: { ...s.survey, exportCrs: epsgNumber(lookup.code) } }));
  }, [crsEmpty, lookup]);
  const shownLookup = lookup.state === "none" ? settled : lookup;
  const crsStatus = crsEmpty ? CRS_EMPTY : shownLookup.state === "ok" ? crsLine(shownLookup) : shownLookup.state === "bad" ? CRS_UNKNOWN : null;

  // ---------------------------------------------------------------- actions
  const chooseOut = async () => {
    try {
      const path = await dialogs.save({ defaultPath: outPath || bundleFileName(setup.title), filters: [{ name: "Ketlo bundle", extensions: ["ketlo"] }] });
      if (path) setOutPath(path);
    } catch (err) {
      setImportError(errorText(err));
    }
  };

  // A newer import wins: an older one still reading or naming adds nothing.
  const imports = useNewestAnswer();
  const importCsv = async (kind: "layer" | "form") => {
    const current = imports.begin();
    try {
      const [path] = (await dialogs.open({
        multiple: false,
        title: kind === "layer" ? "A layer CSV (from a phone's export, the Server, or a text editor)" : "A form CSV",
        filters: [{ name: "CSV", extensions: ["csv", "txt"] }, { name: "Any file", extensions: ["*"] }],
      })) ?? [];
      if (!path) return;
      setImportError(null);
      setDiagnostics([]);
      const answer = (await bundlesApi.readCsv(await systemApi.readDefinitionText(path), kind)) as ReadAnswer;
      if (!current()) return;
      setDiagnostics(answer.diagnostics ?? []);
      const got = await importedDefinitions(answer, path, takenTables(), bundlesApi.slug);
      if (!current()) return;
      if (got.kind === "edit") openDialog("layerEditor", { layer: got.layer, index: null });
      if (got.kind === "add") changeSetup((s) => ({ layers: [...s.layers, ...got.layers], forms: [...s.forms, ...got.forms] }));
    } catch (err) {
      if (current()) setImportError(errorText(err));
    }
  };

  const groupForms = useNewestAnswer();
  const openGroupForm = async (kind: GroupKind, key: string) => {
    const l = layers.find((x) => x.key === key);
    if (!l) return;
    const current = groupForms.begin();
    try {
      const fields = await mapLayersApi.vectorLayerFields(l.sessionId, l.table);
      if (!current()) return;
      setForm({
        kind, fields, path: l.path, table: l.table, name: l.identifier, nameField: firstTextColumn(fields),
        categoryField: null, descriptionField: null, radius: "50", buffer: "50",
      });
    } catch (err) {
      if (current()) setImportError(errorText(err));
    }
  };

  const addDrawn = () => {
    const group = drawnGroup(drawn, drawnName, setup.geofences.length, () => crypto.randomUUID());
    changeSetup((s) => ({ geofences: [...s.geofences, group] }));
    setDrawnName("");
  };

  const start = async () => {
    if (!enabled) return;
    const { plan } = planWith(mapHandle.get()?.getView() ?? null);
    await runJob("bundle", (id) => bundlesApi.write(id, plan));
  };

  // ---------------------------------------------------------------- sections
  const openBasemaps = setup.basemaps.filter((b) => rasters.some((r) => r.path === b.path)).length;
  const openDatasets = setup.datasets.filter((d) => layers.some((l) => l.path === d.path && l.table === d.table)).length;
  const online = onlineRows(basemapList, setup.onlineBasemaps, basemapId);
  const diag = diagnosticsText(diagnostics);
  const bundleJob = job?.kind === "bundle" ? job : null;
  const written = !job && outcome?.kind === "bundle" ? (outcome.result as BundleBuildResult) : null;
  const notOpen = (g: SetupGroup) => g.source.kind === "table" && !layers.some((l) => g.source.kind === "table" && l.path === g.source.path && l.table === g.source.table);

  return (
    <div className="bundle">
      <div className="bundle__body">
        {gdalMissing && (
          <Alert look="destructive"><strong>GDAL is not available</strong><br />Converting rasters and datasets needs GDAL. See About for what is missing.</Alert>
        )}

        <section className="bundle__section" aria-labelledby="bundle-head">
          <h3 id="bundle-head">Bundle</h3>
          <label htmlFor="bundle-title">Title</label>
          <input id="bundle-title" placeholder="Kampung survey, October" value={setup.title} disabled={busy}
            onChange={(e) => changeSetup({ title: e.target.value })} />
          <label htmlFor="bundle-description">Description</label>
          <textarea id="bundle-description" rows={2} placeholder="Blocks A to C; parcels and house condition" value={setup.description} disabled={busy}
            onChange={(e) => changeSetup({ description: e.target.value })} />
        </section>

        <section className="bundle__section" aria-labelledby="bundle-basemaps">
          <h3 id="bundle-basemaps">{`Basemaps · ${openBasemaps}`}</h3>
          <p className="bundle__muted">{rasters.length === 0 ? "Add a raster to the map first (Add › Raster)."
            : shape ? "Clipped to the drawn shape. An MBTiles goes as it is; another raster is converted."
              : "An MBTiles goes as it is; another raster is converted. Draw a shape in Clip and export to carry only the job's area."}</p>
          {rasters.length === 0 ? <p className="bundle__empty">No raster on the map.</p> : rasters.map((r) => {
            const entry = setup.basemaps.find((b) => b.path === r.path) ?? null;
            const view = rasterEntries.find((x) => x.view.id === r.id)!.view;
            return (
              <div key={r.id}>
                <div className="bundle__row">
                  <input type="checkbox" aria-label={`Carry ${r.name}`} checked={!!entry} disabled={busy} onChange={() => changeSetup((s) => ({
                    basemaps: entry ? s.basemaps.filter((b) => b.path !== r.path) : [...s.basemaps, newSetupBasemap({ path: r.path, name: r.name, native_zoom: view.native_zoom })],
                  }))} />
                  {entry ? (
                    <input className="bundle__name" aria-label="Basemap name" title={r.path} value={entry.name} disabled={busy}
                      onChange={(e) => changeSetup((s) => ({ basemaps: s.basemaps.map((b) => (b.path === r.path ? { ...b, name: e.target.value } : b)) }))} />
                  ) : <span className="bundle__name" title={r.path}>{r.name}</span>}
                  <span className="bundle__muted">{isMbtiles(r.path) ? "MBTiles" : `zoom ${view.native_zoom}`}</span>
                  {entry && !isMbtiles(r.path) && r.facts && (
                    <Button look="ghost" className="bundle__icon" title="Tile format and zoom range" aria-label="Tile format and zoom range"
                      aria-expanded={optionsFor === r.path} onClick={() => setOptionsFor(optionsFor === r.path ? null : r.path)}>
                      <Settings2 size={14} aria-hidden />
                    </Button>
                  )}
                </div>
                {entry && optionsFor === r.path && r.facts && (
                  <div className="bundle__options">
                    <TilingOptionsForm value={entry.mbtiles} raster={r.facts} facts={facts} idPrefix={`bundle-${r.id}`}
                      onChange={(mbtiles) => changeSetup((s) => ({ basemaps: s.basemaps.map((b) => (b.path === r.path ? { ...b, mbtiles } : b)) }))} />
                  </div>
                )}
              </div>
            );
          })}
        </section>

        <section className="bundle__section" aria-labelledby="bundle-online">
          <h3 id="bundle-online">{`Online basemaps · ${setup.onlineBasemaps.length}`}</h3>
          <p className="bundle__muted">A tile URL the phone fetches itself; one with a key in it stays here.</p>
          {online.rows.map((row) => (
            <label key={row.source.id} className={`bundle__row${row.keyed ? " bundle__row--dim" : ""}`}
              title={row.keyed ? "This URL carries a key; it stays on this computer" : undefined} data-testid="bundle-online-row">
              <input type="checkbox" checked={row.ticked} disabled={busy || (row.keyed && !row.ticked)} onChange={() => changeSetup((s) => ({
                onlineBasemaps: row.ticked ? untickOnline(s.onlineBasemaps, row.source) : tickOnline(s.onlineBasemaps, row.source),
              }))} />
              <span className="bundle__name">{row.source.name}</span>
              {row.inUse && <span className="bundle__muted">in use</span>}
            </label>
          ))}
          {unlistedOnline(setup.onlineBasemaps, online.rows).map((e, i) => (
            <div key={`${e.url_template}-${i}`} className={`bundle__row${carriesKey(e.url_template) ? " bundle__row--dim" : ""}`} data-testid="bundle-online-entry">
              <span className="bundle__name" title={e.url_template}>{e.name}</span>
              <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ onlineBasemaps: s.onlineBasemaps.filter((x) => x !== e) }))}>Remove</Button>
            </div>
          ))}
          {online.hasWeb && <p className="bundle__muted">WMS and WMTS layers go through Ostramere and cannot travel.</p>}
          {online.hasStyle && <p className="bundle__muted">OpenFreeMap's styles are vector maps and stay here; the phone takes tile URLs.</p>}
        </section>

        <section className="bundle__section" aria-labelledby="bundle-datasets">
          <h3 id="bundle-datasets">{`Datasets · ${openDatasets}`}</h3>
          <p className="bundle__muted">{layers.length === 0 ? "Add a vector file to the map first (Add › Vector file)."
            : shape ? "One GeoPackage table each, cut to the drawn shape, styled as on the map." : "One GeoPackage table each, whole, styled as on the map."}</p>
          {layers.length === 0 ? <p className="bundle__empty">No vector layer on the map.</p> : layers.map((l) => {
            const entry = setup.datasets.find((d) => d.path === l.path && d.table === l.table) ?? null;
            return (
              <div key={l.key} className="bundle__row">
                <input type="checkbox" aria-label={`Carry ${l.identifier}`} checked={!!entry} disabled={busy} onChange={() => changeSetup((s) => ({
                  datasets: entry ? s.datasets.filter((d) => d !== entry) : [...s.datasets, { path: l.path, table: l.table, name: l.identifier }],
                }))} />
                <span className="bundle__swatch" style={{ background: l.color }} aria-hidden />
                {entry ? (
                  <input className="bundle__name" aria-label="Dataset name" value={entry.name} disabled={busy}
                    onChange={(e) => changeSetup((s) => ({ datasets: s.datasets.map((d) => (d === entry ? { ...d, name: e.target.value } : d)) }))} />
                ) : <span className="bundle__name">{l.identifier}</span>}
                <span className="bundle__muted">{`${l.geometry} · ${formatCount(l.count)}`}</span>
              </div>
            );
          })}
        </section>

        <section className="bundle__section" aria-labelledby="bundle-layers">
          <div className="bundle__headrow">
            <h3 id="bundle-layers">{`Layers · ${setup.layers.length}`}</h3>
            <Button look="ghost" disabled={busy} title="A layer CSV from a phone's export or the Server; several # layer: blocks become several layers"
              onClick={() => void importCsv("layer")}>CSV…</Button>
            <Button look="ghost" disabled={busy} onClick={() => openDialog("layerEditor", { layer: null, index: null })}>Layer</Button>
          </div>
          <p className="bundle__muted">What the phone captures: a table each, with its fields. The survey starts with these.</p>
          {setup.layers.length === 0 ? <p className="bundle__empty">No layer yet. A phone cannot start a survey without one.</p>
            : setup.layers.map((l, i) => (
              <div key={`${l.table_slug}-${i}`} className="bundle__row" data-testid="bundle-layer">
                <span className="bundle__swatch" style={{ background: layerSwatch(l.colour) }} aria-hidden />
                <span className="bundle__name">{l.name}</span>
                <span className="bundle__muted">{`${l.geometry} · ${l.fields.length} ${l.fields.length === 1 ? "field" : "fields"}`}</span>
                <Button look="ghost" disabled={busy} onClick={() => openDialog("layerEditor", { layer: l, index: i })}>Edit</Button>
                <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ layers: s.layers.filter((_, k) => k !== i) }))}>Remove</Button>
              </div>
            ))}
        </section>

        <section className="bundle__section" aria-labelledby="bundle-forms">
          <div className="bundle__headrow">
            <h3 id="bundle-forms">{`Forms · ${setup.forms.length}`}</h3>
            <Button look="ghost" disabled={busy} title="A form CSV; several # form: blocks become several forms" onClick={() => void importCsv("form")}>CSV…</Button>
          </div>
          <p className="bundle__muted">Forms for the phone's Library, not tied to a layer.</p>
          {setup.forms.map((f, i) => (
            <div key={i} className="bundle__row">
              <input className="bundle__name" aria-label="Form name" value={f.name} disabled={busy}
                onChange={(e) => changeSetup((s) => ({ forms: s.forms.map((x, k) => (k === i ? { ...x, name: e.target.value } : x)) }))} />
              <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ forms: s.forms.filter((_, k) => k !== i) }))}>Remove</Button>
            </div>
          ))}
        </section>

        {GROUPS.map((g) => (
          <section key={g.kind} className="bundle__section" aria-labelledby={`bundle-${g.kind}`}>
            <h3 id={`bundle-${g.kind}`}>{`${g.title} · ${setup[g.kind].length}`}</h3>
            <p className="bundle__muted">{g.hint}</p>
            {setup[g.kind].map((group, i) => (
              <div key={i} className="bundle__row" data-testid={`bundle-${g.kind}-row`}>
                <span className="bundle__name">{group.name}</span>
                <span className="bundle__muted">{group.source.kind === "drawn"
                  ? `${((group.source.features.features as unknown[] | undefined) ?? []).length} drawn`
                  : `${group.source.table}${notOpen(group) ? " (not on the map)" : ""}`}</span>
                <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ [g.kind]: s[g.kind].filter((_, k) => k !== i) }))}>Remove</Button>
              </div>
            ))}
            <select aria-label={`${g.title} from a layer on the map`} value="" disabled={busy || layers.length === 0}
              onChange={(e) => void openGroupForm(g.kind, e.target.value)}>
              <option value="">From a layer on the map…</option>
              {layers.filter((l) => groupTakes(g.kind, l.geometry)).map((l) => <option key={l.key} value={l.key}>{l.identifier}</option>)}
            </select>
            {form?.kind === g.kind && <GroupFormView form={form} onChange={setForm} onAdd={() => {
              changeSetup((s) => ({ [g.kind]: [...s[g.kind], tableGroup(form)] }));
              setForm(null);
            }} />}
            {g.kind === "geofences" && drawn.length > 0 && (
              <div className="bundle__row">
                <input className="bundle__name" aria-label="Drawn geofence name" value={drawnName} disabled={busy}
                  placeholder={`The ${drawn.length} drawn ${drawn.length === 1 ? "shape" : "shapes"} as geofences, named…`}
                  onChange={(e) => setDrawnName(e.target.value)} onKeyDown={(e) => e.key === "Enter" && !busy && addDrawn()} />
                <Button disabled={busy} onClick={addDrawn}>Drawn</Button>
              </div>
            )}
          </section>
        ))}

        <section className="bundle__section" aria-labelledby="bundle-survey">
          <h3 id="bundle-survey">Survey suggestion</h3>
          <p className="bundle__muted">Offered at New survey on the phone; the surveyor can change all of it.</p>
          <label htmlFor="bundle-survey-title">Survey title</label>
          <input id="bundle-survey-title" value={setup.survey.title} disabled={busy}
            onChange={(e) => changeSetup((s) => ({ survey: { ...s.survey, title: e.target.value } }))} />
          <label htmlFor="bundle-survey-description">Description</label>
          <input id="bundle-survey-description" value={setup.survey.description} disabled={busy}
            onChange={(e) => changeSetup((s) => ({ survey: { ...s.survey, description: e.target.value } }))} />
          <input aria-label="Export coordinate system" placeholder="Export CRS: an EPSG code (23838) or a name" value={crsText} disabled={busy}
            onChange={(e) => setCrsText(e.target.value)} />
          {crsStatus && <p className="bundle__muted" data-testid="bundle-crs">{crsStatus}</p>}
          <label className="bundle__row">
            <input type="checkbox" checked={setup.includeView} disabled={busy} onChange={(e) => changeSetup({ includeView: e.target.checked })} />
            <span>{`Carry the map's view and the country (${country}) so the phone opens on the job`}</span>
          </label>
          <label className="bundle__row" title="The first phone version whose importer reads a bundle">
            <span>Needs Ketlo</span>
            <input className="bundle__version" value={setup.minAppVersion} disabled={busy} onChange={(e) => changeSetup({ minAppVersion: e.target.value })} />
          </label>
        </section>

        <section className="bundle__section" aria-labelledby="bundle-export">
          <h3 id="bundle-export">Export</h3>
          <label htmlFor="bundle-out">Bundle file</label>
          <div className="bundle__row">
            <input id="bundle-out" className="bundle__name bundle__out" readOnly placeholder="Choose where to save…" value={outPath} title={outPath}
              onClick={() => !busy && void chooseOut()} />
            <Button disabled={busy} onClick={() => void chooseOut()}>Browse</Button>
          </div>
          <div data-testid="bundle-messages">
            {outcomeOfPlan.blocking.map((m) => <p key={m} className="bundle__block">{m}</p>)}
            {outcomeOfPlan.leftOut && <p className="bundle__muted">{outcomeOfPlan.leftOut}</p>}
            {outcomeOfPlan.keyLeftOut && <p className="bundle__muted">{outcomeOfPlan.keyLeftOut}</p>}
          </div>
          {diag && (
            <div className="bundle__diag" data-testid="bundle-diagnostics">
              <p>{diag.summary}</p>
              {diag.lines.map((l, i) => <p key={i} className={l.error ? "bundle__error" : "bundle__muted"}>{l.text}</p>)}
            </div>
          )}
          {importError && <p className="bundle__error">{importError}</p>}
          {bundleJob && (
            <div className="bundle__progress">
              <ProgressBar percent={bundleJob.progress.percent} label="Bundle progress" />
              <span data-testid="bundle-phase">{`${phaseText("bundle", bundleJob.progress.phase)} · ${Math.round(bundleJob.progress.percent)}%`}</span>
            </div>
          )}
          {!job && jobError && <p className="bundle__error">{jobError}</p>}
          {written && (
            <div className="bundle__result" data-testid="bundle-result">
              <p>{writtenLines(written).head}</p>
              {writtenLines(written).parts && <p className="bundle__muted">{writtenLines(written).parts}</p>}
              <Button look="ghost" onClick={() => void reveal(written.path)}>Reveal in folder</Button>
            </div>
          )}
        </section>
      </div>
      <footer className="bundle__footer">
        <Button look="primary" disabled={!enabled} title={enabled ? undefined : outcomeOfPlan.blocking[0] ?? "Choose where to save"}
          onClick={() => void start()}>Export bundle</Button>
        <Button title="Inspect a .ketlo made here or elsewhere" onClick={() => void pickBundle()}>Open bundle…</Button>
      </footer>
    </div>
  );
}

function GroupFormView({ form, onChange, onAdd }: { form: OpenForm; onChange(f: OpenForm | null): void; onAdd(): void }) {
  const set = (patch: Partial<OpenForm>) => onChange({ ...form, ...patch });
  const pick = (v: string) => (v === "" ? null : v);
  const geofence = form.kind === "geofences";
  return (
    <div className="bundle__form" role="group" aria-label="Group from a layer">
      <label>Group name<input value={form.name} onChange={(e) => set({ name: e.target.value })} /></label>
      <select aria-label="Name column" title="The column that names each one" value={form.nameField ?? ""} onChange={(e) => set({ nameField: pick(e.target.value) })}>
        <option value="">Numbered names</option>
        {form.fields.map((f) => <option key={f.name} value={f.name}>{`name: ${f.name}`}</option>)}
      </select>
      {geofence ? (
        <div className="bundle__row">
          <label title="Circle radius for points, metres">radius m<input type="number" value={form.radius} onChange={(e) => set({ radius: e.target.value })} /></label>
          <label title="Corridor width either side of a line, metres">buffer m<input type="number" value={form.buffer} onChange={(e) => set({ buffer: e.target.value })} /></label>
        </div>
      ) : (
        <>
          <select aria-label="Category column" value={form.categoryField ?? ""} onChange={(e) => set({ categoryField: pick(e.target.value) })}>
            <option value="">No category</option>
            {form.fields.map((f) => <option key={f.name} value={f.name}>{`category: ${f.name}`}</option>)}
          </select>
          <select aria-label="Description column" value={form.descriptionField ?? ""} onChange={(e) => set({ descriptionField: pick(e.target.value) })}>
            <option value="">No description</option>
            {form.fields.map((f) => <option key={f.name} value={f.name}>{`description: ${f.name}`}</option>)}
          </select>
        </>
      )}
      <div className="bundle__row">
        <Button look="ghost" onClick={() => onChange(null)}>Cancel</Button>
        <Button onClick={onAdd}>Add</Button>
      </div>
    </div>
  );
}
