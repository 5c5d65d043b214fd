// The map renderer behind the workspace: groups of sources and layers per
// survey table, raster and vector-file table, kept in four stacking slots.
// Only archive switches, raster versions and removed entries rebuild groups;
// everything else sets properties.

import maplibregl, { type LayerSpecification, type Map as MlMap } from "maplibre-gl";
import {
  rasterTileUrl, surveyLayerTileUrl, surveysApi, tilesetTileUrl, vectorLayerTileUrl, errorText,
  type BackupInfo, type LayerInfo, type SearchHit, type TileJson,
} from "../backend";
import { safeColor, surveyTableColor } from "../lib/colors";
import { themeExpression } from "../lib/styles";
import { surveyKey, tilesetKey } from "../lib/survey";
import type { RasterEntry, VectorLayerEntry } from "../state/documents";
import type { BBox, MapHandle, MapSnapshot } from "./handle";
import type { TerraDraw } from "terra-draw";
import { geometryBounds } from "./geometry";
import { symbolPlan } from "./symbols";
import { drawnShapes } from "./drawing";
import { ensureGlyphs } from "./glyphImages";
import { BACKGROUND, BASEMAP_RASTER, rasterCeiling, SLOTS, type Slot } from "./slots";

export interface MapInputs {
  summary: BackupInfo | null;
  visible: Set<string>;
  opacity: Record<string, number>;
  rasters: RasterEntry[];
  vectorLayers: VectorLayerEntry[];
  highlightColor: string;
  /** The layer key drawn right of the swipe handle; hidden on the map itself. */
  compareKey: string | null;
}

interface Group {
  source: string;
  layers: string[];
}

function pageFolder(): string {
  const url = new URL(window.location.href);
  url.search = "";
  url.hash = "";
  return url.href.replace(/[^/]*$/, "");
}

export function skeletonStyle(): maplibregl.StyleSpecification {
  const slot = (id: string): LayerSpecification => ({ id, type: "background", paint: { "background-opacity": 0 } });
  return {
    version: 8,
    sources: {},
    glyphs: pageFolder() + "glyphs/{fontstack}/{range}.pbf",
    layers: [{ id: BACKGROUND, type: "background", paint: { "background-color": "#e9ecef" } }, ...SLOTS.map(slot)],
  };
}

export class MapController implements MapHandle {
  readonly groups = new Map<string, Group>();
  private baseFill = new Map<string, number>();
  private archiveId: string | null = null;
  private rasterVersions = new Map<string, number>();
  private inputs: MapInputs | null = null;
  private pinned: { center: [number, number]; zoom: number } | null = null;
  /** Per vector table, the latest style's glyph request; an older one is abandoned. */
  private glyphTickets = new Map<string, number>();
  /** Per vector table, the tile address its source was made with. */
  private vectorTiles = new Map<string, string>();
  /** The drawing tool, once the style has loaded. */
  draw: TerraDraw | null = null;
  onDrawChange: () => void = () => undefined;

  constructor(
    readonly map: MlMap,
    private onError: (text: string) => void,
  ) {}

  getView() {
    const c = this.map.getCenter();
    return { center: [c.lng, c.lat] as [number, number], zoom: this.map.getZoom() };
  }
  setView(center: [number, number], zoom: number, keep = false) {
    this.map.jumpTo({ center, zoom });
    this.pinned = keep ? { center, zoom } : null;
  }
  zoomTo(b: BBox) {
    this.map.fitBounds(b, { padding: 40, duration: 400, maxZoom: 18 });
  }
  getZoom() {
    return this.map.getZoom();
  }
  maxDrawingBuffer() {
    const gl = this.map.painter?.context?.gl as WebGLRenderingContext | undefined;
    if (!gl) return 4096;
    const dims = gl.getParameter(gl.MAX_VIEWPORT_DIMS) as Int32Array | null;
    const rb = gl.getParameter(gl.MAX_RENDERBUFFER_SIZE) as number;
    return Math.min(rb || 4096, dims ? Math.min(dims[0], dims[1]) : 4096);
  }
  async snapshot(pixelRatio: number): Promise<MapSnapshot> {
    const map = this.map;
    const before = map.getPixelRatio();
    try {
      if (pixelRatio !== before) map.setPixelRatio(pixelRatio);
      map.triggerRepaint();
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, 8000);
        map.once("idle", () => {
          clearTimeout(timer);
          resolve();
        });
      });
      // The drawing buffer is only readable while the frame that drew it runs.
      const canvas = await new Promise<HTMLCanvasElement>((resolve, reject) => {
        map.once("render", () => {
          const src = map.getCanvas();
          const out = document.createElement("canvas");
          out.width = src.width;
          out.height = src.height;
          const ctx = out.getContext("2d");
          if (!ctx) return reject(new Error("No 2D canvas"));
          ctx.drawImage(src, 0, 0);
          resolve(out);
        });
        map.triggerRepaint();
      });
      const c = map.getCenter();
      return { canvas, pixelRatio: map.getPixelRatio(), center: [c.lng, c.lat], zoom: map.getZoom() };
    } finally {
      if (map.getPixelRatio() !== before) map.setPixelRatio(before);
    }
  }
  /** Overlays present from the start: the search hits. */
  addOverlays() {
    this.map.addSource("search-hits", { type: "geojson", data: { type: "FeatureCollection", features: [] } });
    this.map.addLayer({ id: "search-hits-halo", type: "circle", source: "search-hits",
      paint: { "circle-color": "#ffd400", "circle-opacity": 0.35, "circle-radius": 11 } }, "slot-overlay");
    this.map.addLayer({ id: "search-hits-dot", type: "circle", source: "search-hits",
      paint: { "circle-color": "#ffd400", "circle-radius": 4, "circle-stroke-color": "#333", "circle-stroke-width": 1 } }, "slot-overlay");
  }

  setSearchHits(hits: SearchHit[] | null) {
    const points = (hits ?? []).filter((h) => h.lon !== null && h.lat !== null);
    (this.map.getSource("search-hits") as maplibregl.GeoJSONSource | undefined)?.setData({
      type: "FeatureCollection",
      features: points.map((h) => ({ type: "Feature", properties: { table: h.table, fid: h.fid },
        geometry: { type: "Point", coordinates: [h.lon!, h.lat!] } })),
    });
    if (points.length > 1) {
      const b: BBox = [
        Math.min(...points.map((h) => h.lon!)), Math.min(...points.map((h) => h.lat!)),
        Math.max(...points.map((h) => h.lon!)), Math.max(...points.map((h) => h.lat!)),
      ];
      this.map.fitBounds(b, { padding: 60, duration: 400, maxZoom: 16 });
    }
  }

  drawnShapes() {
    return this.draw ? drawnShapes(this.draw) : [];
  }
  clearDrawn() {
    this.draw?.clear();
    this.onDrawChange();
  }
  deleteSelectedDrawn() {
    if (!this.draw) return;
    const ids = this.draw.getSnapshot().filter((f) => f.properties.selected === true).map((f) => f.id!);
    if (!ids.length) return;
    this.draw.removeFeatures(ids);
    this.onDrawChange();
  }
  zoomToGeometry(geometry: unknown) {
    const b = geometryBounds(geometry);
    if (!b) return;
    if (b[0] === b[2] && b[1] === b[3]) {
      this.map.flyTo({ center: [b[0], b[1]], zoom: Math.max(this.map.getZoom(), 16), duration: 400 });
    } else {
      this.map.fitBounds(b, { padding: 60, duration: 400, maxZoom: 18 });
    }
  }

  update(inputs: MapInputs) {
    const prev = this.inputs;
    this.inputs = inputs;
    if ((inputs.summary?.id ?? null) !== this.archiveId) void this.buildArchive(inputs.summary);
    if (!prev || prev.rasters !== inputs.rasters || prev.compareKey !== inputs.compareKey) this.syncRasters(inputs.rasters);
    if (!prev || prev.vectorLayers !== inputs.vectorLayers) this.syncVectors(inputs.vectorLayers);
    if (prev && prev.highlightColor !== inputs.highlightColor) this.recolorHighlights(inputs.highlightColor);
    this.applyVisibility();
  }

  private recolorHighlights(color: string) {
    for (const g of this.groups.values()) {
      for (const id of g.layers) {
        if (id.endsWith("-hl-line")) this.map.setPaintProperty(id, "line-color", color);
        if (id.endsWith("-hl-circle")) this.map.setPaintProperty(id, "circle-stroke-color", color);
      }
    }
  }

  /** Adds the layer directly under `below`: a slot, or a layer within one. */
  private addLayer(group: Group, layer: LayerSpecification, below: Slot | typeof BASEMAP_RASTER) {
    this.map.addLayer(layer, below);
    group.layers.push(layer.id);
  }

  private removeGroup(key: string) {
    const g = this.groups.get(key);
    if (!g) return;
    for (const id of g.layers) if (this.map.getLayer(id)) this.map.removeLayer(id);
    for (const id of g.layers) this.baseFill.delete(id);
    if (this.map.getSource(g.source)) this.map.removeSource(g.source);
    this.groups.delete(key);
  }

  private async buildArchive(info: BackupInfo | null) {
    this.archiveId = info?.id ?? null;
    for (const key of [...this.groups.keys()]) if (key.startsWith("gpkg:") || key.startsWith("tileset:")) this.removeGroup(key);
    if (!info) return;
    for (const t of info.tilesets) this.addTileset(info, t);
    const mappable = info.layers.filter((l) => l.mappable);
    const ordered = [...mappable.filter((l) => l.source !== "survey"), ...mappable.filter((l) => l.source === "survey")];
    for (const layer of ordered) {
      let tj: TileJson;
      try {
        tj = await surveysApi.layerTileJson(info.id, layer.table, layer.source);
      } catch (err) {
        this.onError(errorText(err));
        continue;
      }
      if (this.archiveId !== info.id) return;
      this.addSurveyTable(info, layer, tj);
      this.applyVisibility();
    }
    this.applyVisibility();
    const own = info.layers.filter((l) => l.source === "survey" && l.mappable && l.feature_count > 0 && l.bounds);
    const boxes = own.length
      ? own.map((l) => l.bounds!)
      : info.tilesets.filter((t) => !t.is_vector && t.info?.bounds).map((t) => t.info!.bounds!);
    if (this.pinned) {
      this.map.jumpTo(this.pinned);
      this.pinned = null;
      return;
    }
    const all = boxes.length ? boxes : info.tilesets.filter((t) => t.info?.bounds).map((t) => t.info!.bounds!);
    if (all.length) {
      const u: BBox = [
        Math.min(...all.map((b) => b[0])), Math.min(...all.map((b) => b[1])),
        Math.max(...all.map((b) => b[2])), Math.max(...all.map((b) => b[3])),
      ];
      this.map.fitBounds(u, { padding: 40, duration: 0, maxZoom: 18 });
    }
  }

  private addTileset(info: BackupInfo, t: BackupInfo["tilesets"][number]) {
    const key = tilesetKey(t.index);
    const source = key;
    const i = t.info;
    const common = {
      tiles: [tilesetTileUrl(info.id, t.index)],
      minzoom: i?.min_zoom ?? 0,
      maxzoom: i?.max_zoom ?? 22,
      ...(i?.bounds ? { bounds: i.bounds } : {}),
    };
    const g: Group = { source, layers: [] };
    this.groups.set(key, g);
    if (!t.is_vector) {
      this.map.addSource(source, { type: "raster", tileSize: 256, ...common });
      this.addLayer(g, { id: `${source}-raster`, type: "raster", source, layout: { visibility: "none" } }, "slot-survey");
      return;
    }
    this.map.addSource(source, { type: "vector", ...common });
    const style = (t.manifest?.style ?? {}) as Record<string, unknown>;
    const stroke = safeColor(style.strokeColor, "#555555");
    const fill = safeColor(style.fillColor, stroke);
    const width = typeof style.strokeWidth === "number" ? style.strokeWidth : 1.2;
    const fillOpacity = typeof style.fillOpacity === "number" ? style.fillOpacity : 0.15;
    const ids = i?.vector_layers?.length ? i.vector_layers.map((v) => v.id) : [i?.name ?? "layer"];
    for (const vl of ids) {
      const base = { source, "source-layer": vl, layout: { visibility: "none" as const } };
      this.addLayer(g, { id: `${source}-${vl}-fill`, type: "fill", ...base, filter: ["==", ["geometry-type"], "Polygon"], paint: { "fill-color": fill, "fill-opacity": fillOpacity } }, "slot-survey");
      this.baseFill.set(`${source}-${vl}-fill`, fillOpacity);
      this.addLayer(g, { id: `${source}-${vl}-line`, type: "line", ...base, layout: { visibility: "none", "line-join": "round", "line-cap": "round" }, paint: { "line-color": stroke, "line-width": width } }, "slot-survey");
      this.addLayer(g, { id: `${source}-${vl}-circle`, type: "circle", ...base, filter: ["==", ["geometry-type"], "Point"], paint: { "circle-color": stroke, "circle-radius": 3, "circle-stroke-color": "#ffffff", "circle-stroke-width": 1 } }, "slot-survey");
    }
  }

  private addSurveyTable(info: BackupInfo, layer: LayerInfo, tj: TileJson) {
    const key = surveyKey(layer);
    if (this.groups.has(key)) return;
    const source = key;
    const meta = info.reference_layers.find((r) => r.file === layer.source)?.metadata ?? {};
    const color = surveyTableColor(layer.table, layer.colour, meta.color);
    const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
    const strokeWidth = num(meta.stroke_width);
    const fillOpacity = num(meta.fill_opacity) ?? 0.2;
    const pointSize = num(meta.point_size);
    this.map.addSource(source, {
      type: "vector",
      tiles: [surveyLayerTileUrl(info.id, layer.table, layer.source)],
      minzoom: tj.minzoom,
      maxzoom: tj.maxzoom,
      bounds: tj.bounds,
    });
    const g: Group = { source, layers: [] };
    this.groups.set(key, g);
    const gt = (layer.geometry_type ?? "").toUpperCase();
    const mixed = gt === "" || gt === "GEOMETRY";
    const polygon = mixed || gt.includes("POLYGON");
    const line = !polygon && gt.includes("LINE");
    const point = mixed || (!polygon && !line && gt.includes("POINT"));
    const hovered = (plus: number, base: number) => ["+", base, ["case", ["boolean", ["feature-state", "hover"], false], plus, 0]];
    const base = { source, "source-layer": layer.table, layout: { visibility: "none" as const } };
    if (polygon) {
      this.addLayer(g, { id: `${source}-fill`, type: "fill", ...base, filter: ["==", ["geometry-type"], "Polygon"], paint: { "fill-color": color, "fill-opacity": fillOpacity } }, "slot-survey");
      this.baseFill.set(`${source}-fill`, fillOpacity);
      this.addLayer(g, { id: `${source}-line`, type: "line", ...base, filter: ["in", ["geometry-type"], ["literal", ["LineString", "Polygon"]]], paint: { "line-color": color, "line-width": hovered(1.5, strokeWidth ?? 0.5) as never } }, "slot-survey");
    }
    if (line) {
      const w = strokeWidth ?? (layer.table === "gps_track_line" ? 2 : 3);
      this.addLayer(g, { id: `${source}-line`, type: "line", ...base, layout: { visibility: "none", "line-join": "round", "line-cap": "round" }, paint: { "line-color": color, "line-width": hovered(2, w) as never } }, "slot-survey");
    }
    if (point) {
      const r = pointSize !== null ? pointSize / 2 : layer.table === "gps_points" ? 2 : 5;
      this.addLayer(g, {
        id: `${source}-circle`, type: "circle", ...base,
        ...(mixed ? { filter: ["==", ["geometry-type"], "Point"] as never } : {}),
        paint: { "circle-color": color, "circle-radius": hovered(2, r) as never, "circle-stroke-color": "#ffffff", "circle-stroke-width": layer.table === "gps_points" ? 0 : 1.5 },
      }, "slot-survey");
    }
    const selected = ["boolean", ["feature-state", "selected"], false];
    if (polygon || line) {
      this.addLayer(g, { id: `${source}-hl-line`, type: "line", ...base, layout: { visibility: "none", "line-join": "round", "line-cap": "round" }, paint: { "line-color": this.inputs?.highlightColor ?? "#00E5FF", "line-width": 5, "line-opacity": ["case", selected, 0.9, 0] as never } }, "slot-overlay");
    }
    if (point) {
      this.addLayer(g, { id: `${source}-hl-circle`, type: "circle", ...base, filter: ["==", ["geometry-type"], "Point"], paint: { "circle-radius": 11, "circle-opacity": 0, "circle-stroke-color": this.inputs?.highlightColor ?? "#00E5FF", "circle-stroke-width": 3, "circle-stroke-opacity": ["case", selected, 1, 0] as never } }, "slot-overlay");
    }
  }

  private syncRasters(rasters: RasterEntry[]) {
    const listed = new Map(rasters.map((r) => [`raster:${r.view.id}`, r]));
    for (const key of [...this.groups.keys()]) {
      if (!key.startsWith("raster:")) continue;
      const r = listed.get(key);
      if (!r || this.rasterVersions.get(key) !== r.version) this.removeGroup(key);
    }
    for (const [key, r] of listed) {
      if (!this.groups.has(key)) {
        this.map.addSource(key, {
          type: "raster", tileSize: 256, tiles: [rasterTileUrl(r.view.id, r.version)],
          minzoom: r.view.min_zoom, maxzoom: r.view.max_zoom, bounds: r.view.bounds,
        });
        const g: Group = { source: key, layers: [] };
        this.groups.set(key, g);
        this.rasterVersions.set(key, r.version);
        this.addLayer(g, { id: `${key}-layer`, type: "raster", source: key, paint: { "raster-fade-duration": 0 } }, rasterCeiling(this.map));
      }
      const id = `${key}-layer`;
      const shown = r.visible && this.inputs?.compareKey !== key;
      this.map.setLayoutProperty(id, "visibility", shown ? "visible" : "none");
      this.map.setPaintProperty(id, "raster-opacity", r.opacity);
    }
    // First entry on top: move each below the one listed before it.
    for (let i = rasters.length - 1; i > 0; i--) {
      this.map.moveLayer(`raster:${rasters[i].view.id}-layer`, `raster:${rasters[i - 1].view.id}-layer`);
    }
  }

  private syncVectors(entries: VectorLayerEntry[]) {
    const keys = new Set(entries.map((e) => `vec:${e.key}`));
    for (const key of [...this.groups.keys()]) if (key.startsWith("vec:") && !keys.has(key)) this.removeGroup(key);
    for (const e of entries) {
      const key = `vec:${e.key}`;
      // A style that reads another field needs tiles that carry it: the table's layers start afresh.
      if (this.groups.has(key) && this.vectorTiles.get(key) !== this.vectorTileUrl(e)) this.removeGroup(key);
      if (!this.groups.has(key)) this.addVectorTable(key, e);
      this.paintVector(key, e);
    }
    for (let i = entries.length - 1; i > 0; i--) {
      const above = this.groups.get(`vec:${entries[i - 1].key}`)?.layers.find((id) => !id.includes("-hl-"));
      for (const id of this.groups.get(`vec:${entries[i].key}`)?.layers ?? []) {
        if (above && !id.includes("-hl-")) this.map.moveLayer(id, above);
      }
    }
  }

  // Tiles carry only the fields the style reads (its theme's and its label's).
  private vectorTileUrl(e: VectorLayerEntry): string {
    const s = e.style;
    const fields = [s.theme?.field, s.label].filter((f, i, all): f is string => !!f && all.indexOf(f) === i);
    return vectorLayerTileUrl(e.sessionId, e.table, fields);
  }

  private addVectorTable(key: string, e: VectorLayerEntry) {
    const url = this.vectorTileUrl(e);
    this.vectorTiles.set(key, url);
    this.map.addSource(key, {
      type: "vector", tiles: [url],
      minzoom: e.tilejson.minzoom, maxzoom: e.tilejson.maxzoom, bounds: e.tilejson.bounds,
    });
    const g: Group = { source: key, layers: [] };
    this.groups.set(key, g);
    const gt = (e.tilejson.geometry_type ?? "").toUpperCase();
    const all = gt === "" || gt === "GEOMETRY";
    const polygons = all || gt.includes("POLYGON");
    const lines = all || gt.includes("LINE") || gt.includes("POLYGON");
    const points = all || gt.includes("POINT");
    const base = { source: key, "source-layer": e.table, layout: { visibility: "none" as const } };
    if (polygons) this.addLayer(g, { id: `${key}-fill`, type: "fill", ...base, filter: ["==", ["geometry-type"], "Polygon"] }, "slot-vectors");
    if (lines) {
      const miter = polygons && !points;
      this.addLayer(g, { id: `${key}-line`, type: "line", ...base, filter: ["in", ["geometry-type"], ["literal", ["LineString", "Polygon"]]], layout: { visibility: "none", "line-join": miter ? "miter" : "round", "line-cap": miter ? "butt" : "round" } }, "slot-vectors");
    }
    if (points) {
      this.addLayer(g, { id: `${key}-circle`, type: "circle", ...base, filter: ["==", ["geometry-type"], "Point"], paint: { "circle-stroke-color": "#ffffff", "circle-stroke-width": 1.2 } }, "slot-vectors");
      this.addLayer(g, {
        id: `${key}-symbol`, type: "symbol", ...base, filter: ["==", ["geometry-type"], "Point"],
        layout: { visibility: "none", "icon-image": "", "icon-allow-overlap": true, "icon-ignore-placement": true },
      }, "slot-vectors");
    }
    const alongLine = lines && !polygons && !points;
    this.addLayer(g, {
      id: `${key}-label`, type: "symbol", ...base,
      layout: {
        visibility: "none", "text-font": ["open-sans"], "text-size": 11, "text-field": "",
        "symbol-placement": alongLine ? "line" : "point", "text-max-width": 12,
        "text-anchor": points ? "top" : "center", "text-offset": points ? [0, 0.9] : [0, 0],
      },
      paint: { "text-color": "#1f2937", "text-halo-color": "rgba(255,255,255,0.9)", "text-halo-width": 1.2 },
    }, "slot-vectors");
  }

  private paintVector(key: string, e: VectorLayerEntry) {
    const s = e.style;
    const color = safeColor(s.color);
    const theme = s.theme && s.theme.classes.length ? s.theme : null;
    const has = (id: string) => !!this.map.getLayer(id);
    if (has(`${key}-fill`)) {
      const fill = theme ? themeExpression(theme, color) : safeColor(s.fill ?? color);
      const base = s.fill || theme ? 0.2 : 0;
      this.map.setPaintProperty(`${key}-fill`, "fill-color", fill);
      this.baseFill.set(`${key}-fill`, base);
    }
    if (has(`${key}-line`)) {
      const polygons = has(`${key}-fill`);
      this.map.setPaintProperty(`${key}-line`, "line-color", polygons || !theme ? color : themeExpression(theme, color));
      this.map.setPaintProperty(`${key}-line`, "line-width", s.width);
    }
    if (has(`${key}-circle`)) {
      const plan = symbolPlan(s);
      this.map.setPaintProperty(`${key}-circle`, "circle-color", plan.circleColor);
      this.map.setPaintProperty(`${key}-circle`, "circle-radius", plan.circleRadius);
      this.map.setPaintProperty(`${key}-circle`, "circle-stroke-width", plan.allSymbols ? 0 : 1.2);
      const ticket = (this.glyphTickets.get(key) ?? 0) + 1;
      this.glyphTickets.set(key, ticket);
      if (!plan.icon) {
        this.map.setLayoutProperty(`${key}-symbol`, "icon-image", "");
      } else {
        const icon = plan.icon;
        void ensureGlyphs(this.map, plan.glyphs, () => this.glyphTickets.get(key) === ticket && has(`${key}-symbol`))
          .then((current) => {
            if (current) this.map.setLayoutProperty(`${key}-symbol`, "icon-image", icon as never);
          })
          .catch((err) => this.onError(errorText(err)));
      }
    }
    if (has(`${key}-label`)) {
      const label = s.label;
      this.map.setLayoutProperty(`${key}-label`, "text-field", label ? ["to-string", ["get", label]] : "");
      this.map.setFilter(`${key}-label`, label ? ["has", label] : ["literal", false]);
    }
  }

  applyVisibility() {
    const inputs = this.inputs;
    if (!inputs) return;
    for (const [key, g] of this.groups) {
      if (key.startsWith("raster:")) continue;
      const shown = inputs.visible.has(key) && inputs.compareKey !== key;
      const o = inputs.opacity[key] ?? 1;
      for (const id of g.layers) {
        if (!this.map.getLayer(id)) continue;
        this.map.setLayoutProperty(id, "visibility", shown ? "visible" : "none");
        if (id.includes("-hl-")) continue;
        const type = this.map.getLayer(id)!.type;
        if (type === "raster") this.map.setPaintProperty(id, "raster-opacity", o);
        else if (type === "fill") this.map.setPaintProperty(id, "fill-opacity", (this.baseFill.get(id) ?? 1) * o);
        else if (type === "line") this.map.setPaintProperty(id, "line-opacity", o);
        else if (type === "circle") {
          this.map.setPaintProperty(id, "circle-opacity", o);
          this.map.setPaintProperty(id, "circle-stroke-opacity", o);
        }
        else if (type === "symbol" && id.endsWith("-symbol")) this.map.setPaintProperty(id, "icon-opacity", o);
      }
    }
  }
}
