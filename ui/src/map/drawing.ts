// The drawing tool of the clip and bundle panels: rectangles and polygons in
// the clip colour, and a select mode that drags, reshapes and adds corners.

import type { Map as MlMap } from "maplibre-gl";
import {
  TerraDraw, TerraDrawPolygonMode, TerraDrawRectangleMode, TerraDrawSelectMode, type GeoJSONStoreFeatures,
} from "terra-draw";
import { TerraDrawMapLibreGLAdapter } from "terra-draw-maplibre-gl-adapter";

const CLIP = "#D18F47";
const WHITE = "#ffffff";

export interface DrawnShape {
  type: "Feature";
  properties: { mode: string };
  geometry: GeoJSON.Polygon;
}

export function createDrawing(map: MlMap, onChange: () => void): TerraDraw {
  const polygonLook = { fillColor: CLIP, fillOpacity: 0.15, outlineColor: CLIP, outlineWidth: 2.5 } as const;
  const shape = {
    feature: {
      draggable: true,
      coordinates: { midpoints: true, draggable: true, deletable: true },
    },
  };
  const draw = new TerraDraw({
    adapter: new TerraDrawMapLibreGLAdapter({ map, coordinatePrecision: 9 }),
    modes: [
      new TerraDrawRectangleMode({ styles: polygonLook }),
      new TerraDrawPolygonMode({
        styles: {
          ...polygonLook,
          closingPointColor: CLIP, closingPointOutlineColor: WHITE, closingPointWidth: 6, closingPointOutlineWidth: 2,
        },
      }),
      new TerraDrawSelectMode({
        flags: {
          rectangle: { feature: { draggable: true, coordinates: { resizable: "opposite" } } },
          polygon: shape,
        },
        styles: {
          selectedPolygonColor: CLIP, selectedPolygonFillOpacity: 0.25, selectedPolygonOutlineColor: CLIP, selectedPolygonOutlineWidth: 3,
          selectionPointColor: WHITE, selectionPointOutlineColor: CLIP, selectionPointWidth: 6, selectionPointOutlineWidth: 2,
          midPointColor: CLIP, midPointOutlineColor: WHITE, midPointWidth: 4, midPointOutlineWidth: 1.5,
        },
      }),
    ],
  });
  draw.start();
  draw.setMode("static");
  draw.on("finish", () => onChange());
  draw.on("change", (_ids, type) => {
    if (type === "delete" || type === "update") onChange();
  });
  return draw;
}

/** The tool's mode for a map tool: the drawing ones by name, everything else static. */
export function drawMode(tool: string): string {
  return tool === "rectangle" || tool === "polygon" || tool === "select" ? tool : "static";
}

const isHandle = (f: GeoJSONStoreFeatures) => {
  const p = f.properties as Record<string, unknown>;
  return !!(p.midPoint || p.selectionPoint || p.closingPoint || p.coordinatePoint || p.snappingPoint);
};

/** The drawn polygons without the tool's handles. */
export function drawnShapes(draw: TerraDraw): DrawnShape[] {
  return draw
    .getSnapshot()
    .filter((f) => f.geometry.type === "Polygon" && !isHandle(f))
    .map((f) => ({ type: "Feature", properties: { mode: String(f.properties.mode) }, geometry: f.geometry as GeoJSON.Polygon }));
}
