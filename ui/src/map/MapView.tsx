import maplibregl, { type Map as MlMap, type RasterSourceSpecification } from "maplibre-gl";
import "maplibre-gl/dist/maplibre-gl.css";
import { useEffect, useMemo, useRef, useState } from "react";
import { isTestHost, rasterTileUrl, tilesetTileUrl, type BackupInfo, type VectorFileInfo } from "../backend";
import { basemapRequest, useBasemap } from "../features/basemaps/mount";
import { surveyTableColor } from "../lib/colors";
import { fileName } from "../lib/paths";
import { compareCandidates, keepOrFirst } from "./compare";
import { maskSecrets } from "../lib/format";
import { homeView } from "../lib/settings";
import { settingsStore, useSettings } from "../state/settings";
import { activeArchive, documents, useDocuments, type VectorLayerEntry } from "../state/documents";
import { mapView, useMapView } from "../state/mapView";
import { loadMedia, useMedia } from "../state/media";
import { identifyAt, selectObject, selectionStore, setTool, useSelection } from "../state/selection";
import { shell, showDockTab, useShell } from "../state/shell";
import { togglePicked, useClipShape } from "../features/clip/clipState";
import { MapController, skeletonStyle } from "./controller";
import { useClipOverlay } from "./clipLayer";
import { createDrawing, drawMode } from "./drawing";
import { mapHandle } from "./handle";
import { IdentifyPopup } from "./IdentifyPopup";
import { MeasureBar } from "./MeasureBar";
import { ObjectCard } from "./ObjectCard";
import { useHover, type HoverCard } from "./useHover";
import { addMeasureLayers } from "./measureLayer";
import { SwipeCompare, type CompareSource } from "./SwipeCompare";
import { useMeasure } from "./useMeasure";
import "./MapView.css";

const TOOL_HINTS: Record<string, string> = {
  rectangle: "Drag on the map to draw a rectangle. Esc to stop.",
  polygon: "Click the corners; click the first corner again to close. Esc to stop.",
  "measure-line": "Click the points along the path; every segment shows its length, the total at the last point. Done or Esc leaves.",
  "measure-area": "Click the corners; from the third the shape closes and shows its area. Done or Esc leaves.",
  select: "Drag a shape to move it, a corner to reshape it, a midpoint to add a corner. Esc to stop.",
};

/** Empty tiles answer 204 and cancelled requests abort: neither is a fault. */
function reportable(message: string): boolean {
  const m = message.toLowerCase();
  return m.trim() !== "" && !m.includes("204") && !m.includes("abort");
}

function HoverCardFor({ card, map, summary, vectorLayers, vectorFiles }: {
  card: HoverCard;
  map: MlMap;
  summary: BackupInfo | null;
  vectorLayers: VectorLayerEntry[];
  vectorFiles: VectorFileInfo[];
}) {
  const t = card.target;
  const vector = vectorLayers.find((l) => l.sessionId === t.source && l.table === t.table);
  const box = map.getContainer();
  const common = { target: t, x: card.x, y: card.y, mapW: box.clientWidth, mapH: box.clientHeight };
  if (vector) {
    const file = vectorFiles.find((f) => f.id === vector.sessionId);
    return <ObjectCard {...common} layer={vector.layer} color={vector.style.color} fileName={file ? fileName(file.path) : ""}
      archiveId={null} device={null} />;
  }
  const layer = summary?.layers.find((l) => l.source === t.source && l.table === t.table) ?? null;
  const color = layer ? surveyTableColor(layer.table, layer.colour, undefined) : "#04424E";
  return <ObjectCard {...common} layer={layer} color={color} fileName={null} archiveId={summary?.id ?? null} device={summary?.device ?? null} />;
}

export function MapView() {
  const box = useRef<HTMLDivElement>(null);
  const ctl = useRef<MapController | null>(null);
  const [map, setMap] = useState<MlMap | null>(null);
  const basemapId = useMapView((s) => s.basemap.id);
  const [pointer, setPointer] = useState<string | null>(null);
  const summary = useDocuments(activeArchive);
  const visible = useMapView((s) => s.visible);
  const opacity = useMapView((s) => s.opacity);
  const rasters = useDocuments((s) => s.rasters);
  const vectorLayers = useDocuments((s) => s.vectorLayers);
  const selection = useSelection((s) => s.selection);
  const vectorSelected = useSelection((s) => s.vectorSelected);
  const tool = useShell((s) => s.tool);
  const compare = useShell((s) => s.compare);
  const highlightColor = useMapView((s) => s.highlightColor);
  const [chosen, setChosen] = useState<string | null>(null);
  const [handle, setHandle] = useState<number | null>(null);
  const measure = useMeasure(map, tool);
  const hover = useHover(map, ctl);
  const hits = useSelection((s) => s.hits);
  const mediaLists = useMedia((s) => s.media);
  const vectorFiles = useDocuments((s) => s.vectorFiles);
  const country = useSettings((s) => s.settings.country);
  const homeZoom = useSettings((s) => s.settings.zoom);

  useEffect(() => {
    if (!box.current) return;
    const threads = navigator.hardwareConcurrency || 8;
    maplibregl.setWorkerCount(Math.max(2, Math.min(8, Math.floor(threads / 2))));
    const home = homeView(settingsStore.get().settings);
    const m = new maplibregl.Map({
      container: box.current,
      style: skeletonStyle(),
      center: home.center,
      zoom: home.zoom,
      attributionControl: { compact: true },
      transformRequest: basemapRequest,
    });
    m.addControl(new maplibregl.NavigationControl({ showCompass: false }), "top-right");
    m.addControl(new maplibregl.ScaleControl({ unit: "metric" }), "bottom-left");
    const report = (text: string) => mapView.set({ mapError: maskSecrets(text) });
    const c = new MapController(m, report);
    ctl.current = c;
    m.on("error", (e) => {
      const err = (e as { error?: { message?: string } }).error;
      const text = err?.message ?? String(err ?? "");
      if (reportable(text)) report(text);
    });
    m.on("zoomend", () => mapView.set({ zoom: m.getZoom() }));
    let frame = 0;
    m.on("mousemove", (e) => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setPointer(`${e.lngLat.lng.toFixed(5)}, ${e.lngLat.lat.toFixed(5)}`));
    });
    m.getCanvas().addEventListener("mouseleave", () => setPointer(null));
    m.on("click", (e) => {
      if (shell.get().tool !== "none") return;
      void identifyAt(e.lngLat.lng, e.lngLat.lat, m.getZoom());
    });
    m.once("load", () => {
      c.addOverlays();
      addMeasureLayers(m);
      c.onDrawChange = () => mapView.set((s) => ({ drawVersion: s.drawVersion + 1 }));
      c.draw = createDrawing(m, () => c.onDrawChange());
      mapHandle.set(c);
      mapView.set({ zoom: m.getZoom() });
      setMap(m);
    });
    if (isTestHost) Object.assign((window as { __ostramereTestHost?: object }).__ostramereTestHost ?? {}, { map: m });
    return () => {
      mapHandle.set(null);
      ctl.current = null;
      c.draw?.stop();
      m.remove();
    };
  }, []);

  useBasemap(map);

  const clip = useClipShape();
  const shownPanel = useShell((s) => (s.page === "map" ? s.panel : null));
  useClipOverlay(map, {
    polygons: clip.file?.features ?? null, polygonSelected: clip.picked, clip: clip.shape, panel: shownPanel, tool,
    onTogglePolygon: togglePicked,
  });

  const candidates = useMemo(() => compareCandidates(rasters, summary?.tilesets ?? []), [rasters, summary]);
  const compareKey = compare ? keepOrFirst(chosen, candidates) : null;
  const compared = useMemo((): CompareSource | null => {
    if (!compareKey) return null;
    const r = rasters.find((x) => `raster:${x.view.id}` === compareKey);
    if (r) {
      const v = r.view;
      const source: RasterSourceSpecification = { type: "raster", tiles: [rasterTileUrl(v.id, r.version)], tileSize: 256,
        minzoom: v.min_zoom, maxzoom: v.max_zoom, bounds: v.bounds };
      return { source, opacity: r.opacity };
    }
    const t = summary?.tilesets.find((x) => `tileset:${x.index}` === compareKey);
    if (!t || !summary) return null;
    const source: RasterSourceSpecification = { type: "raster", tiles: [tilesetTileUrl(summary.id, t.index)], tileSize: 256,
      minzoom: t.info?.min_zoom ?? 0, maxzoom: t.info?.max_zoom ?? 22, ...(t.info?.bounds ? { bounds: t.info.bounds } : {}) };
    return { source, opacity: 1 };
  }, [compareKey, rasters, summary]);

  useEffect(() => {
    if (map) ctl.current?.update({ summary, visible, opacity, rasters, vectorLayers, highlightColor, compareKey });
  }, [map, summary, visible, opacity, rasters, vectorLayers, highlightColor, compareKey]);

  useEffect(() => {
    if (!map || !selection || selection.fid < 0) return;
    const source = `gpkg:${selection.source}:${selection.table}`;
    if (!map.getSource(source)) return;
    const target = { source, sourceLayer: selection.table, id: selection.fid };
    map.setFeatureState(target, { selected: true });
    return () => {
      if (map.getSource(source)) map.setFeatureState(target, { selected: false });
    };
  }, [map, selection]);

  useEffect(() => {
    if (!map || !vectorSelected) return;
    const entry = vectorLayers.find((l) => l.key === vectorSelected.key);
    const source = `vec:${vectorSelected.key}`;
    if (!entry || !map.getSource(source)) return;
    const target = { source, sourceLayer: entry.table, id: vectorSelected.fid };
    map.setFeatureState(target, { selected: true });
    return () => {
      if (map.getSource(source)) map.setFeatureState(target, { selected: false });
    };
  }, [map, vectorSelected, vectorLayers]);

  const searchHits = useMapView((s) => s.searchHits);
  useEffect(() => {
    if (map) ctl.current?.setSearchHits(searchHits);
  }, [map, searchHits]);

  // The default area: the map returns to it while nothing is open.
  useEffect(() => {
    const s = documents.get();
    if (!map || s.archives.length || s.rasters.length || s.vectorLayers.length) return;
    const home = homeView({ country, zoom: homeZoom });
    map.jumpTo({ center: home.center, zoom: home.zoom });
  }, [map, country, homeZoom]);

  useEffect(() => {
    if (map) ctl.current?.draw?.setMode(drawMode(tool));
  }, [map, tool]);

  useEffect(() => {
    if (!map) return;
    const measuring = tool === "measure-line" || tool === "measure-area";
    map.getCanvas().style.cursor = measuring ? "crosshair" : "";
    if (measuring) map.doubleClickZoom.disable();
    else map.doubleClickZoom.enable();
  }, [map, tool]);

  const noBasemap = tool === "none" && basemapId === "none" && !rasters.some((r) => r.visible) && !summary?.tilesets.some((t) => !t.is_vector);
  const handleX = handle ?? (map?.getContainer().clientWidth || 800) / 2;
  return (
    <div className="map-view">
      <div ref={box} className="map-view__canvas" data-testid="map" />
      {map && compare && (
        <SwipeCompare
          map={map}
          candidates={candidates}
          chosen={compareKey}
          compared={compared}
          handle={handleX}
          onChoose={setChosen}
          onHandle={setHandle}
          onClose={() => shell.set({ compare: false })}
        />
      )}
      {map && hover && !hits && tool === "none" && (
        <HoverCardFor card={hover} map={map} summary={summary} vectorLayers={vectorLayers} vectorFiles={vectorFiles} />
      )}
      {/* Vector-file hits show in the object panel; the popup lists the archive's own. */}
      {map && hits && hits.list.some((h) => !vectorFiles.some((f) => f.id === h.source)) && (
        <IdentifyPopup
          key={hits.ticket}
          map={map}
          at={hits.at}
          hits={hits.list.filter((h) => !vectorFiles.some((f) => f.id === h.source))}
          archive={summary}
          vectorLayer={(source, table) => vectorLayers.find((l) => l.sessionId === source && l.table === table)?.layer ?? null}
          media={summary ? mediaLists[summary.id] ?? null : null}
          onNeedMedia={loadMedia}
          onClose={() => selectionStore.set({ hits: null })}
          onSelect={(key) => void selectObject(key, false)}
          onOpenAttributes={(key) => {
            void selectObject(key, false);
            showDockTab("table");
          }}
        />
      )}
      {measure.measurement && (
        <MeasureBar measurement={measure.measurement} onUndo={measure.undo} onClear={measure.clear} onDone={() => setTool("none")} />
      )}
      <div className="map-view__foot">
        {pointer && <span title="Longitude, latitude of the cursor (WGS 84)">{pointer}</span>}
        {tool !== "none" ? (
          <span className="map-view__hint">{TOOL_HINTS[tool]}</span>
        ) : noBasemap ? (
          <span className="map-view__hint">No basemap: choose one in the layers panel, or the features stay on a blank canvas.</span>
        ) : null}
      </div>
    </div>
  );
}
