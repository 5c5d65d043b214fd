// Puts the chosen basemap under everything else on the map: a raster source
// for tile templates and web layers, or every source and layer of a style
// document, prefixed "basemap:". A raster basemap marked above the data goes
// over the user's rasters instead. A newer choice makes an unfinished older
// load give up.

import maplibregl, { type LayerSpecification, type Map as MlMap, type SourceSpecification } from "maplibre-gl";
import { aboveDataMetadata, BASEMAP_RASTER, layerAboveBackground } from "../../map/slots";
import {
  basemapFailure, cleanAttribution, OPACITY_PROPS, rewriteGlyphUrl, scaleOpacity, tileUrls, type Basemap,
} from "./basemaps";

interface StyleDoc {
  sources?: Record<string, SourceSpecification & { attribution?: string }>;
  layers?: (LayerSpecification & { source?: string })[];
  sprite?: string | { id: string; url: string }[];
  glyphs?: string;
}

export class BasemapLoader {
  private generation = 0;
  private added: { layers: string[]; sources: string[]; sprites: string[] } = { layers: [], sources: [], sprites: [] };
  private remembered = new Map<string, Record<string, unknown>>();
  private glyphs: string | null = null;
  private threeD = false;
  private compass: maplibregl.NavigationControl | null = null;

  constructor(
    private map: MlMap,
    private webTileUrl: (id: string) => string,
    private onError: (text: string) => void,
    private fetchText: (url: string) => Promise<Response> = (u) => fetch(u),
  ) {
    // A flat map neither turns nor tilts until a 3D basemap asks for it.
    map.dragRotate.disable();
    map.touchZoomRotate.disableRotation();
    map.touchPitch.disable();
    map.keyboard.disableRotation();
  }

  /** For the map's request transform: the glyph address to use instead, or null. */
  glyphRewrite(url: string): string | null {
    return rewriteGlyphUrl(url, this.glyphs);
  }

  async load(b: Basemap | null, opacity: number) {
    const ticket = ++this.generation;
    this.clear();
    this.switchView(b);
    if (!b) return;
    try {
      if (b.styleUrl) await this.loadStyle(b.styleUrl, ticket);
      else this.loadRaster(b);
      if (ticket === this.generation) this.setOpacity(opacity);
    } catch (err) {
      if (ticket !== this.generation) return;
      this.clear();
      this.onError(basemapFailure(b.name, err instanceof Error ? err.message : String(err)));
    }
  }

  private clear() {
    const m = this.map;
    for (const id of this.added.layers) if (m.getLayer(id)) m.removeLayer(id);
    for (const id of this.added.sources) if (m.getSource(id)) m.removeSource(id);
    for (const id of this.added.sprites) {
      try {
        m.removeSprite(id);
      } catch {
        // already gone with its style
      }
    }
    this.added = { layers: [], sources: [], sprites: [] };
    this.remembered.clear();
    this.glyphs = null;
  }

  private loadRaster(b: Basemap) {
    this.map.addSource("basemap", {
      type: "raster",
      tiles: tileUrls(b, this.webTileUrl),
      tileSize: 256,
      minzoom: b.minZoom,
      maxzoom: b.maxZoom,
      scheme: b.tms ? "tms" : "xyz",
      attribution: cleanAttribution(b.attribution),
    });
    this.added.sources.push("basemap");
    if (b.overlay) {
      this.map.addLayer({ id: BASEMAP_RASTER, type: "raster", source: "basemap", metadata: aboveDataMetadata }, "slot-rasters");
    } else {
      this.map.addLayer({ id: BASEMAP_RASTER, type: "raster", source: "basemap" }, layerAboveBackground(this.map));
    }
    this.added.layers.push(BASEMAP_RASTER);
    this.remembered.set(BASEMAP_RASTER, { "raster-opacity": undefined });
  }

  private async loadStyle(url: string, ticket: number) {
    const answer = await this.fetchText(url);
    if (!answer.ok) throw new Error(`${url} answered ${answer.status}`);
    const doc = (await answer.json()) as StyleDoc;
    if (ticket !== this.generation) return;
    this.glyphs = typeof doc.glyphs === "string" ? doc.glyphs : null;
    const sprites = typeof doc.sprite === "string" ? [{ id: "default", url: doc.sprite }] : Array.isArray(doc.sprite) ? doc.sprite : [];
    for (const s of sprites) {
      try {
        this.map.addSprite(s.id, s.url);
        this.added.sprites.push(s.id);
      } catch {
        // a sprite id the page already has: the style draws without its icons
      }
    }
    for (const [name, src] of Object.entries(doc.sources ?? {})) {
      const clean = typeof src.attribution === "string" ? { ...src, attribution: cleanAttribution(src.attribution) } : src;
      this.map.addSource(`basemap:${name}`, clean);
      this.added.sources.push(`basemap:${name}`);
    }
    const under = layerAboveBackground(this.map);
    for (const layer of doc.layers ?? []) {
      const id = `basemap:${layer.id}`;
      const spec = { ...layer, id, ...(layer.source ? { source: `basemap:${layer.source}` } : {}) } as LayerSpecification;
      this.map.addLayer(spec, under);
      this.added.layers.push(id);
      const props: Record<string, unknown> = {};
      const paint = (layer as { paint?: Record<string, unknown> }).paint ?? {};
      for (const p of OPACITY_PROPS[layer.type] ?? []) props[p] = paint[p];
      this.remembered.set(id, props);
    }
  }

  setOpacity(t: number) {
    for (const [id, props] of this.remembered) {
      if (!this.map.getLayer(id)) continue;
      for (const [p, v] of Object.entries(props)) this.map.setPaintProperty(id, p, scaleOpacity(v, t) as never);
    }
  }

  private switchView(b: Basemap | null) {
    const want = !!b?.view3d;
    const m = this.map;
    if (want && !this.threeD) {
      m.dragRotate.enable();
      m.touchZoomRotate.enableRotation();
      m.touchPitch.enable();
      m.keyboard.enableRotation();
      this.compass ??= new maplibregl.NavigationControl({ showZoom: false, showCompass: true, visualizePitch: true });
      m.addControl(this.compass, "top-right");
      m.easeTo({ pitch: b!.view3d!.pitch, bearing: b!.view3d!.bearing, duration: 800 });
    } else if (!want && this.threeD) {
      m.dragRotate.disable();
      m.touchZoomRotate.disableRotation();
      m.touchPitch.disable();
      m.keyboard.disableRotation();
      if (this.compass) m.removeControl(this.compass);
      if (m.getPitch() !== 0 || m.getBearing() !== 0) m.easeTo({ pitch: 0, bearing: 0, duration: 600 });
    }
    this.threeD = want;
  }
}
