// The stacking of the map's layers, shared by the map controller and the
// basemap loader: a plain background, then four empty slot layers that
// every added layer goes under (user rasters, vector files, the survey,
// overlays). A basemap lies directly above the background, or, marked
// above the data, at the top of the raster slot, over every user raster.

import type { Map as MlMap } from "maplibre-gl";

export type Slot = "slot-rasters" | "slot-vectors" | "slot-survey" | "slot-overlay";

export const BACKGROUND = "bg";
export const SLOTS: readonly Slot[] = ["slot-rasters", "slot-vectors", "slot-survey", "slot-overlay"];

/** The raster basemap's layer, and the metadata key that marks it above the data. */
export const BASEMAP_RASTER = "basemap-raster" as const;
const ABOVE_DATA = "ostramere:above-data";

export const aboveDataMetadata = { [ABOVE_DATA]: true };

/** The layer directly above the background: a basemap's layers go under it, in their own order. */
export function layerAboveBackground(map: MlMap): string {
  const order = map.getLayersOrder();
  return order[order.indexOf(BACKGROUND) + 1] ?? SLOTS[0];
}

/** The layer a user raster goes under: a basemap above the data, else the top of the raster slot. */
export function rasterCeiling(map: MlMap): typeof BASEMAP_RASTER | "slot-rasters" {
  const meta = map.getLayer(BASEMAP_RASTER)?.metadata as Record<string, unknown> | undefined;
  return meta?.[ABOVE_DATA] === true ? BASEMAP_RASTER : "slot-rasters";
}
