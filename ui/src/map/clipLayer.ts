// The clip overlay on the map: the veil that darkens what the clip drops,
// and the polygon file's polygons, picked ones marked through feature state
// so picking never reloads the data. A click on a polygon picks or drops it.

import type { GeoJSONSource, Map as MlMap, MapLayerMouseEvent } from "maplibre-gl";
import { useEffect, useRef } from "react";
import { clipPolygonData, clipPolygonsShown, clipVeil, polygonToToggle } from "../lib/clipOverlay";

export const CLIP_VEIL = "clip-veil";
export const CLIP_POLYGONS = "clip-polygons";
const VEIL_FILL = "clip-veil-fill";
const POLYGON_FILL = "clip-polygons-fill";
const POLYGON_LINE = "clip-polygons-line";
const LAYERS = [VEIL_FILL, POLYGON_FILL, POLYGON_LINE];

const PICKED = "#ffd400";
const MAIN = "#04424E";
const EMPTY = { type: "FeatureCollection" as const, features: [] };

type Features = { id?: string | number; geometry?: { type?: string; coordinates?: unknown } | null }[];

export interface ClipOverlayInputs {
  /** The polygon file's features, or null without a file. */
  polygons: Features | null;
  polygonSelected: ReadonlySet<string | number>;
  clip: { features: Features } | null;
  /** The side panel shown on the map page, if any. */
  panel: string | null;
  tool: string;
  onTogglePolygon(id: number): void;
}

function addLayers(map: MlMap) {
  // Below the search hits, which stay readable over the veil.
  const before = map.getLayer("search-hits-halo") ? "search-hits-halo" : "slot-overlay";
  const selected = ["boolean", ["feature-state", "selected"], false];
  map.addSource(CLIP_VEIL, { type: "geojson", data: EMPTY });
  map.addSource(CLIP_POLYGONS, { type: "geojson", data: EMPTY, promoteId: "id" });
  map.addLayer({ id: VEIL_FILL, type: "fill", source: CLIP_VEIL, paint: { "fill-color": "#000", "fill-opacity": 0.45 } }, before);
  map.addLayer({
    id: POLYGON_FILL, type: "fill", source: CLIP_POLYGONS,
    paint: { "fill-color": ["case", selected, PICKED, MAIN] as never, "fill-opacity": ["case", selected, 0.25, 0.08] as never },
  }, before);
  map.addLayer({
    id: POLYGON_LINE, type: "line", source: CLIP_POLYGONS,
    paint: { "line-color": ["case", selected, PICKED, MAIN] as never, "line-width": ["case", selected, 3, 1.5] as never },
  }, before);
}

function removeLayers(map: MlMap) {
  // The map itself may already be gone when the view unmounts.
  try {
    for (const id of LAYERS) if (map.getLayer(id)) map.removeLayer(id);
    for (const id of [CLIP_VEIL, CLIP_POLYGONS]) if (map.getSource(id)) map.removeSource(id);
  } catch {
    /* nothing left to clean */
  }
}

/** Mounts the overlay on a loaded map and keeps it in step with the inputs. */
export function useClipOverlay(map: MlMap | null, inputs: ClipOverlayInputs) {
  const latest = useRef(inputs);
  useEffect(() => {
    latest.current = inputs;
  });
  const { polygons, polygonSelected, clip, panel } = inputs;

  useEffect(() => {
    if (!map) return;
    addLayers(map);
    const click = (e: MapLayerMouseEvent) => {
      const id = polygonToToggle(latest.current.tool, (e.features ?? []).map((f) => f.id));
      if (id !== null) latest.current.onTogglePolygon(id);
    };
    const enter = () => {
      if (latest.current.tool === "none") map.getCanvas().style.cursor = "pointer";
    };
    const leave = () => {
      if (latest.current.tool === "none") map.getCanvas().style.cursor = "";
    };
    map.on("click", POLYGON_FILL, click);
    map.on("mouseenter", POLYGON_FILL, enter);
    map.on("mouseleave", POLYGON_FILL, leave);
    return () => {
      map.off("click", POLYGON_FILL, click);
      map.off("mouseenter", POLYGON_FILL, enter);
      map.off("mouseleave", POLYGON_FILL, leave);
      removeLayers(map);
    };
  }, [map]);

  useEffect(() => {
    (map?.getSource(CLIP_VEIL) as GeoJSONSource | undefined)?.setData(clipVeil(clip));
  }, [map, clip]);

  useEffect(() => {
    (map?.getSource(CLIP_POLYGONS) as GeoJSONSource | undefined)?.setData(clipPolygonData(polygons));
  }, [map, polygons]);

  useEffect(() => {
    if (!map?.getSource(CLIP_POLYGONS)) return;
    map.removeFeatureState({ source: CLIP_POLYGONS });
    for (const id of polygonSelected) map.setFeatureState({ source: CLIP_POLYGONS, id }, { selected: true });
  }, [map, polygons, polygonSelected]);

  const shown = clipPolygonsShown(panel, clip);
  useEffect(() => {
    if (!map) return;
    for (const id of [POLYGON_FILL, POLYGON_LINE]) {
      if (map.getLayer(id)) map.setLayoutProperty(id, "visibility", shown ? "visible" : "none");
    }
  }, [map, shown]);
}
