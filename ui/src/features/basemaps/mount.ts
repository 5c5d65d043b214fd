// The basemap's hook into the map view: one loader per map, fed by the
// workspace's choice and the basemap list.

import type { Map as MlMap, RequestParameters } from "maplibre-gl";
import { useEffect, useRef } from "react";
import { webLayerTileUrl } from "../../backend";
import { mapView, useMapView } from "../../state/mapView";
import { BasemapLoader } from "./loader";
import { findBasemap, restoreBasemaps, useBasemaps } from "./state";

let current: BasemapLoader | null = null;
let currentMap: MlMap | null = null;

/** The renderer, once it has loaded; panels that filter the map's own layers use it. */
export const mapInstance = () => currentMap;

/** For the map's request transform: glyph stacks the page lacks go to the basemap style's own glyphs. */
export function basemapRequest(url: string): RequestParameters | undefined {
  const to = current?.glyphRewrite(url);
  return to ? { url: to } : undefined;
}

export function useBasemap(map: MlMap | null) {
  const loader = useRef<BasemapLoader | null>(null);
  const { id, opacity } = useMapView((s) => s.basemap);
  const list = useBasemaps();
  const chosen = list.find((b) => b.id === id) ?? null;

  useEffect(() => {
    if (!map) return;
    restoreBasemaps();
    const l = new BasemapLoader(map, webLayerTileUrl, (text) => mapView.set({ mapError: text }));
    loader.current = l;
    current = l;
    currentMap = map;
    return () => {
      loader.current = null;
      if (current === l) current = null;
      if (currentMap === map) currentMap = null;
    };
  }, [map]);

  useEffect(() => {
    if (map && loader.current) void loader.current.load(chosen, mapView.get().basemap.opacity);
  }, [map, chosen]);

  useEffect(() => {
    loader.current?.setOpacity(opacity);
  }, [opacity]);
}

export const basemapName = (id: string) => findBasemap(id)?.name ?? null;
