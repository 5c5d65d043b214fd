import maplibregl from "maplibre-gl";
import "maplibre-gl/dist/maplibre-gl.css";
import { useEffect, useRef, useState } from "react";
import { isTestHost } from "../backend";
import { basemapRequest, useBasemap } from "../features/basemaps/mount";
import { maskSecrets } from "../lib/format";
import { activeArchive, identifyAt, useWorkspace, workspace } from "../state/workspace";
import { MapController, skeletonStyle } from "./controller";
import { mapHandle } from "./handle";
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

export function MapView() {
  const box = useRef<HTMLDivElement>(null);
  const ctl = useRef<MapController | null>(null);
  const [ready, setReady] = useState(false);
  const [loadedMap, setLoadedMap] = useState<maplibregl.Map | null>(null);
  const basemapId = useWorkspace((s) => s.basemap.id);
  const [pointer, setPointer] = useState<string | null>(null);
  const summary = useWorkspace(activeArchive);
  const visible = useWorkspace((s) => s.visible);
  const opacity = useWorkspace((s) => s.opacity);
  const rasters = useWorkspace((s) => s.rasters);
  const vectorLayers = useWorkspace((s) => s.vectorLayers);
  const selection = useWorkspace((s) => s.selection);
  const tool = useWorkspace((s) => s.tool);

  useEffect(() => {
    if (!box.current) return;
    const threads = navigator.hardwareConcurrency || 8;
    maplibregl.setWorkerCount(Math.max(2, Math.min(8, Math.floor(threads / 2))));
    const map = new maplibregl.Map({
      container: box.current,
      style: skeletonStyle(),
      center: [118, -2.5],
      zoom: 4,
      attributionControl: { compact: true },
      transformRequest: basemapRequest,
    });
    map.addControl(new maplibregl.NavigationControl({ showCompass: false }), "top-right");
    map.addControl(new maplibregl.ScaleControl({ unit: "metric" }), "bottom-left");
    const report = (text: string) => workspace.set({ mapError: maskSecrets(text) });
    const c = new MapController(map, report);
    ctl.current = c;
    map.on("error", (e) => {
      const err = (e as { error?: { message?: string } }).error;
      const text = err?.message ?? String(err ?? "");
      if (reportable(text)) report(text);
    });
    map.on("zoomend", () => workspace.set({ zoom: map.getZoom() }));
    let frame = 0;
    map.on("mousemove", (e) => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setPointer(`${e.lngLat.lng.toFixed(5)}, ${e.lngLat.lat.toFixed(5)}`));
    });
    map.getCanvas().addEventListener("mouseleave", () => setPointer(null));
    map.on("click", (e) => {
      if (workspace.get().tool !== "none") return;
      void identifyAt(e.lngLat.lng, e.lngLat.lat, map.getZoom());
    });
    map.once("load", () => {
      mapHandle.set(c);
      workspace.set({ zoom: map.getZoom() });
      setReady(true);
      setLoadedMap(map);
    });
    if (isTestHost) Object.assign((window as { __ostramereTestHost?: object }).__ostramereTestHost ?? {}, { map });
    return () => {
      mapHandle.set(null);
      ctl.current = null;
      map.remove();
    };
  }, []);

  useBasemap(loadedMap);

  useEffect(() => {
    if (ready) ctl.current?.update({ summary, visible, opacity, rasters, vectorLayers, highlightColor: "#00E5FF" });
  }, [ready, summary, visible, opacity, rasters, vectorLayers]);

  useEffect(() => {
    const c = ctl.current;
    if (!ready || !c || !selection) return;
    const source = `gpkg:${selection.source}:${selection.table}`;
    if (!c.map.getSource(source) || selection.fid < 0) return;
    const target = { source, sourceLayer: selection.table, id: selection.fid };
    c.map.setFeatureState(target, { selected: true });
    return () => {
      if (c.map.getSource(source)) c.map.setFeatureState(target, { selected: false });
    };
  }, [ready, selection]);

  useEffect(() => {
    const c = ctl.current;
    if (!ready || !c) return;
    const measuring = tool === "measure-line" || tool === "measure-area";
    c.map.getCanvas().style.cursor = measuring ? "crosshair" : "";
    if (measuring) c.map.doubleClickZoom.disable();
    else c.map.doubleClickZoom.enable();
  }, [ready, tool]);

  const noBasemap = tool === "none" && basemapId === "none" && !rasters.some((r) => r.visible) && !summary?.tilesets.some((t) => !t.is_vector);
  return (
    <div className="map-view">
      <div ref={box} className="map-view__canvas" data-testid="map" />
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
