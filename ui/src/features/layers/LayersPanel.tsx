// The layers panel: open surveys, vector files, rasters and the basemap in
// sections, each with its visibility, order and style.
import { ChevronDown, ChevronRight, FileText, Plus, RotateCcw, Trash2, X, ZoomIn } from "lucide-react";
import { useState } from "react";
import { surveyTableColor } from "../../lib/colors";
import { formatCount, plural } from "../../lib/format";
import { surveyKey, tilesetKey } from "../../lib/survey";
import { mapHandle } from "../../map/handle";
import { openDialog } from "../../state/dialogs";
import { useDocuments } from "../../state/documents";
import { activate, addRaster, addVector, closeSurvey, openSurvey, removeRaster, removeVectorFile } from "../../state/files";
import { mapView, toggleVisible, useMapView } from "../../state/mapView";
import { newBasemap } from "../basemaps/basemaps";
import { BasemapPicker } from "../basemaps/BasemapPicker";
import { basemapList } from "../basemaps/state";
import { openTable } from "../table/request";
import {
  reorderRasters, reorderSurveys, reorderTables, reorderVectorFiles, setAllRasters, setKeysVisible, setOpacity, setRaster,
} from "./actions";
import { LayerRow, Swatch, TilesetRow } from "./LayerRow";
import { Reorder } from "./Reorder";
import { archiveSlice, classSwatch, notReadyText, pyramidText, rasterDetail, showAllLabel } from "./rules";
import "./LayersPanel.css";

function Section({ title, actions, children }: { title: string; actions?: React.ReactNode; children: React.ReactNode }) {
  return (
    <section className="layers__section" aria-label={title}>
      <header className="layers__head">
        <h3>{title}</h3>
        <span className="layers__actions">{actions}</span>
      </header>
      {children}
    </section>
  );
}

function ShowAll({ keys, visible, onSet }: { keys: string[]; visible: Set<string>; onSet(shown: boolean): void }) {
  const label = showAllLabel(keys, visible);
  if (!label) return null;
  return <button className="layers__switch" onClick={() => onSet(label === "Show all")}>{label}</button>;
}

export function LayersPanel() {
  const archives = useDocuments((s) => s.archives);
  const active = useDocuments((s) => s.active);
  const visible = useMapView((s) => s.visible);
  const opacity = useMapView((s) => s.opacity);
  const hover = useMapView((s) => s.hover);
  const zoom = useMapView((s) => s.zoom);
  const rasters = useDocuments((s) => s.rasters);
  const preparing = useDocuments((s) => s.preparing);
  const files = useDocuments((s) => s.vectorFiles);
  const layers = useDocuments((s) => s.vectorLayers);
  const opening = useDocuments((s) => s.opening);
  const adding = useDocuments((s) => s.adding);
  const mapError = useMapView((s) => s.mapError);

  const toggleHover = (key: string) =>
    mapView.set((s) => {
      const h = new Set(s.hover);
      if (h.has(key)) h.delete(key);
      else h.add(key);
      return { hover: h };
    });
  const zoomTo = (b: [number, number, number, number] | null) => b && mapHandle.get()?.zoomTo(b);
  const activeInfo = archives.find((a) => a.id === active) ?? null;
  const surveyKeys = activeInfo
    ? [
        ...activeInfo.layers.filter((l) => l.mappable && l.feature_count > 0).map(surveyKey),
        ...activeInfo.tilesets.map((t) => tilesetKey(t.index)),
      ]
    : [];
  const vecKeys = layers.map((l) => `vec:${l.key}`);
  const rasterFlags = rasters.map((r) => `rasterflag:${r.view.id}`);
  const rasterShown = new Set(rasters.filter((r) => r.visible).map((r) => `rasterflag:${r.view.id}`));

  return (
    <div className="layers">
      <Section
        title="Ketlo surveys"
        actions={
          <>
            <ShowAll keys={surveyKeys} visible={visible} onSet={(on) => setKeysVisible(surveyKeys, on)} />
            <button
              className="icon-button" disabled={opening} aria-label="Add a survey archive"
              title="Add a Ketlo survey archive (.ketlo, or .zip from older versions); several can be open at once"
              onClick={() => void openSurvey()}
            >
              <Plus size={14} />
            </button>
          </>
        }
      >
        {!archives.length && (
          <p className="layers__empty">A survey archive is the .ketlo (a .zip before 0.8.52) Ketlo exports from a survey. Nothing is modified.</p>
        )}
        <Reorder list="surveys" items={archives} keyOf={(a) => a.id} onMove={reorderSurveys}>
          {(a, grip) => {
            const own = a.layers.filter((l) => l.source === "survey" && l.geometry_column);
            const refs = a.layers.filter((l) => l.source !== "survey" && l.geometry_column);
            const declared = a.layers.filter((l) => l.source === "survey" && l.fields.length > 0).length;
            const isActive = a.id === active;
            const slice = archiveSlice(a);
            const vectorSets = a.tilesets.filter((t) => t.is_vector);
            const rasterSets = a.tilesets.filter((t) => !t.is_vector);
            const tilesetRow = (t: (typeof a.tilesets)[number]) => {
              const key = tilesetKey(t.index);
              return (
                <TilesetRow
                  key={key} tileset={t} layerKey={key} visible={visible.has(key)} opacity={opacity[key] ?? 1}
                  onToggle={() => toggleVisible(key)} onOpacity={(v) => setOpacity(key, v)} onZoom={() => zoomTo(t.info?.bounds ?? null)}
                />
              );
            };
            return (
              <div className={"layers__card" + (isActive ? " is-active" : "")}>
                <header className="layers__card-head">
                  {grip}
                  <button className="layers__name" onClick={() => activate(a.id)} title={a.zip_path} aria-expanded={isActive}>
                    {isActive ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                    <span>{a.session_title || a.zip_path}</span>
                  </button>
                  <button className="icon-button layers__close" title="Close this survey" aria-label="Close this survey" onClick={() => void closeSurvey(a.id)}>
                    <X size={14} />
                  </button>
                </header>
                <p className="layers__sub">
                  {a.surveyor_name || "-"} · {plural(declared, "layer", "layers")} · {formatCount(a.photo_count + a.video_count)} media
                </p>
                {slice && <p className="layers__sub layers__slice">Part of the site: {slice}</p>}
                {isActive && (
                  <>
                    {own.map((l) => {
                      const key = surveyKey(l);
                      return (
                        <LayerRow
                          key={key} layer={l} layerKey={key} color={surveyTableColor(l.table, l.colour, null)} zoom={zoom}
                          visible={visible.has(key)} opacity={opacity[key] ?? 1} hover={hover.has(key)} archiveCrs={a.crs?.code}
                          onToggle={() => toggleVisible(key)} onOpacity={(v) => setOpacity(key, v)} onHover={() => toggleHover(key)}
                          onZoom={() => zoomTo(l.bounds)}
                        />
                      );
                    })}
                    {(refs.length > 0 || vectorSets.length > 0) && <h4 className="layers__sub-head">Reference datasets</h4>}
                    {refs.map((l) => {
                      const key = surveyKey(l);
                      const meta = a.reference_layers.find((r) => r.file === l.source)?.metadata;
                      return (
                        <LayerRow
                          key={key} layer={l} layerKey={key} color={surveyTableColor(l.table, l.colour, meta?.color)} zoom={zoom}
                          visible={visible.has(key)} opacity={opacity[key] ?? 1} hover={hover.has(key)} archiveCrs={a.crs?.code}
                          onToggle={() => toggleVisible(key)} onOpacity={(v) => setOpacity(key, v)} onHover={() => toggleHover(key)}
                          onZoom={() => zoomTo(l.bounds)}
                        />
                      );
                    })}
                    {vectorSets.map(tilesetRow)}
                    {rasterSets.length > 0 && <h4 className="layers__sub-head">Rasters in this backup</h4>}
                    {rasterSets.map(tilesetRow)}
                    <button className="kit-button kit-button--ghost layers__fit" onClick={() => zoomTo(unionBounds(own.map((l) => l.bounds)))}>
                      <ZoomIn size={13} /> Fit survey
                    </button>
                  </>
                )}
              </div>
            );
          }}
        </Reorder>
      </Section>

      <Section
        title="Vector layers"
        actions={
          <>
            <ShowAll keys={vecKeys} visible={visible} onSet={(on) => setKeysVisible(vecKeys, on)} />
            <button className="icon-button" disabled={!!adding} aria-label="Add a vector file" title="Add a Shapefile, GeoJSON, KML, KMZ, GPX, CSV or GeoPackage" onClick={() => void addVector(false)}>
              <Plus size={14} />
            </button>
          </>
        }
      >
        {adding && <p className="layers__empty">{adding.phase}</p>}
        {!files.length && !adding && <p className="layers__empty">Any file OGR reads; every layer of a GeoPackage.</p>}
        <Reorder list="files" items={files} keyOf={(f) => f.id} onMove={reorderVectorFiles}>
          {(f, grip) => {
            const mine = layers.filter((l) => l.sessionId === f.id);
            const off = f.layers.filter((l) => !mine.some((m) => m.table === l.table));
            return (
              <div className="layers__card">
                <header className="layers__card-head">
                  {grip}
                  <FileText size={14} aria-hidden />
                  <span className="layers__name" title={f.path}>{f.name}</span>
                  <span className="layers__count">{f.driver}</span>
                  <button className="icon-button" aria-label="Remove" title="Remove" onClick={() => void removeVectorFile(f.id)}><Trash2 size={13} /></button>
                </header>
                <Reorder list={`tables:${f.id}`} items={mine} keyOf={(l) => l.key} onMove={(a, b) => reorderTables(f.id, a, b)}>
                  {(l, g) => {
                    const key = `vec:${l.key}`;
                    return (
                      <>
                        <LayerRow
                          layer={l.layer} layerKey={key} color={l.style.color} fill={l.style.fill} symbol={l.style.symbol} themed={!!l.style.theme?.classes.length} zoom={zoom} grip={g}
                          hint={`${f.path}\n${l.table}`} visible={visible.has(key)} opacity={opacity[key] ?? 1} hover={hover.has(key)}
                          onToggle={() => toggleVisible(key)} onOpacity={(v) => setOpacity(key, v)} onHover={() => toggleHover(key)}
                          onZoom={() => zoomTo((l.tilejson.bounds as [number, number, number, number]) ?? l.layer.bounds)}
                          onStyle={() => openDialog("style", { layerKey: l.key })} onTable={() => openTable(l.sessionId, l.table)}
                        />
                        {l.style.theme && l.style.theme.classes.length > 0 && <ThemeLegend style={l.style} geometryType={l.layer.geometry_type} />}
                      </>
                    );
                  }}
                </Reorder>
                {off.map((l) => (
                  <LayerRow
                    key={l.table} layer={l} layerKey={`vec:${f.id}:${l.table}`} color="#9ca3af" zoom={zoom} disabled
                    visible={false} opacity={1} hover={false} onToggle={() => undefined} onOpacity={() => undefined}
                    onHover={() => undefined} onZoom={() => zoomTo(l.bounds)}
                  />
                ))}
                {f.warnings.map((w) => <p key={w} className="layers__warning">{w}</p>)}
              </div>
            );
          }}
        </Reorder>
      </Section>

      <Section
        title="Rasters"
        actions={
          <>
            <ShowAll keys={rasterFlags} visible={rasterShown} onSet={setAllRasters} />
            <button className="icon-button" aria-label="Add a raster" title="Add a GeoTIFF or MBTiles" onClick={() => void addRaster()}>
              <Plus size={14} />
            </button>
          </>
        }
      >
        {!rasters.length && <p className="layers__empty">A GeoTIFF or MBTiles, shown at every zoom.</p>}
        <Reorder list="rasters" items={rasters} keyOf={(r) => r.view.id} onMove={reorderRasters}>
          {(r, grip) => {
            const building = r.view.id in preparing;
            return (
              <div className="layers__card" data-raster={r.view.name}>
                <header className="layers__card-head">
                  {grip}
                  <input type="checkbox" aria-label={`Show ${r.view.name}`} checked={r.visible} onChange={() => setRaster(r.view.id, { visible: !r.visible })} />
                  <span className="layers__swatch" style={{ background: "#9ca3af" }} />
                  <span className="layers__name" title={r.view.path}>{r.view.name}</span>
                  <span className="layers__count">{r.view.kind === "mbtiles" ? "MBTiles" : "GeoTIFF"}</span>
                </header>
                <div className="layer-row__tools">
                  <input
                    type="range" min={0} max={100} value={Math.round(r.opacity * 100)} disabled={!r.visible}
                    title={`Opacity ${Math.round(r.opacity * 100)}%`} aria-label={`Opacity of ${r.view.name}`}
                    onChange={(e) => setRaster(r.view.id, { opacity: Number(e.target.value) / 100 })}
                  />
                  <button className="icon-button" title="Zoom to raster" aria-label="Zoom to raster" onClick={() => zoomTo(r.view.bounds)}><ZoomIn size={13} /></button>
                  <button className="icon-button" title="Remove" aria-label="Remove" onClick={() => void removeRaster(r.view.id)}><Trash2 size={13} /></button>
                </div>
                <p className="layers__sub">{rasterDetail(r.view)}</p>
                {building ? (
                  <div className="layers__pyramid">
                    <div className="kit-progress"><div className="kit-progress__bar" style={{ width: `${Math.round(preparing[r.view.id])}%` }} /></div>
                    <p className="layers__sub" data-testid="pyramid">{pyramidText(preparing[r.view.id])}</p>
                  </div>
                ) : !r.view.ready ? (
                  <p className="layers__sub">
                    {notReadyText(r.view.native_zoom)} <RotateCcw size={11} aria-hidden />
                  </p>
                ) : null}
                {r.view.warnings.map((w) => <p key={w} className="layers__warning">{w}</p>)}
              </div>
            );
          }}
        </Reorder>
      </Section>

      <Section title="Basemap">
        <BasemapPicker
          onEdit={(id) => {
            const existing = id ? basemapList().find((b) => b.id === id) : null;
            openDialog("onlineLayer", { basemap: existing ? { ...existing } : newBasemap() });
          }}
        />
      </Section>

      {mapError && <p className="layers__error" title={mapError}>{mapError}</p>}
    </div>
  );
}

function unionBounds(list: ([number, number, number, number] | null)[]): [number, number, number, number] | null {
  const b = list.filter((x): x is [number, number, number, number] => !!x);
  if (!b.length) return null;
  return [Math.min(...b.map((x) => x[0])), Math.min(...b.map((x) => x[1])), Math.max(...b.map((x) => x[2])), Math.max(...b.map((x) => x[3]))];
}

function ThemeLegend({ style, geometryType }: { style: import("../../lib/styles").DisplayStyle; geometryType: string | null | undefined }) {
  const [open, setOpen] = useState(true);
  const t = style.theme!;
  return (
    <div className="layers__legend">
      <button className="layers__switch" title={open ? "Fold the legend" : "Unfold the legend"} onClick={() => setOpen(!open)}>
        {t.field}: {plural(t.classes.length, "class", "classes")}
      </button>
      {open && (
        <ul>
          {t.classes.map((c, i) => (
            <li key={i}><Swatch spec={classSwatch(geometryType, style.color, c.color, c.symbol, style.symbol)} /> {c.label}</li>
          ))}
          {t.other && <li><Swatch spec={classSwatch(geometryType, style.color, t.other, null, style.symbol)} /> Others</li>}
        </ul>
      )}
    </div>
  );
}
