// What the shell may ask of the map; the map sets itself here once created.
export type BBox = [number, number, number, number];

export interface MapHandle {
  getView(): { center: [number, number]; zoom: number };
  /** `keep`: the next archive built keeps this view instead of fitting itself (a project's saved view). */
  setView(center: [number, number], zoom: number, keep?: boolean): void;
  zoomTo(bounds: BBox): void;
  /** One point flies there (zoom at least 16); anything larger is fitted. */
  zoomToGeometry(geometry: unknown): void;
  getZoom(): number;
  /** The map rendered at a pixel ratio and copied; fails with "The map is not ready". */
  snapshot(pixelRatio: number): Promise<MapSnapshot>;
  /** The renderer's largest drawing buffer side in pixels. */
  maxDrawingBuffer(): number;
  /** The drawn polygons as GeoJSON features {properties {mode}, geometry}, without handles. */
  drawnShapes(): { type: "Feature"; properties: { mode: string }; geometry: GeoJSON.Polygon }[];
  clearDrawn(): void;
  deleteSelectedDrawn(): void;
}

export interface MapSnapshot {
  canvas: HTMLCanvasElement;
  pixelRatio: number;
  center: [number, number];
  zoom: number;
}

let current: MapHandle | null = null;
export const mapHandle = {
  get: () => current,
  set: (h: MapHandle | null) => {
    current = h;
  },
};
