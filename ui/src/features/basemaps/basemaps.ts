// Basemaps: the built-in list, the user's stored ones, the checks of a user's
// tile template, the tile addresses a basemap uses and how the basemap
// opacity scales a style's own opacities. No DOM, no renderer.

import type { WebSource } from "../../backend";
import { maskSecrets } from "../../lib/format";

export interface Basemap {
  id: string;
  name: string;
  urlTemplate: string;
  subdomains: string[];
  minZoom: number;
  maxZoom: number;
  tms: boolean;
  attribution: string;
  builtin?: boolean;
  styleUrl?: string;
  view3d?: { pitch: number; bearing: number };
  web: WebSource | null;
  overlay: boolean;
}

/**
 * The public services the built-ins come from. They live here alone so that
 * tests can route them and a setting can point elsewhere.
 */
export interface BasemapServices {
  styleBase: string;
  osmBase: string;
}

export const DEFAULT_SERVICES: BasemapServices = {
  styleBase: "https://tiles.openfreemap.org/",
  osmBase: "https://tile.openstreetmap.org/",
};

export const SERVICES_KEY = "ostramere.basemap.services";
export const LIST_KEY = "ostramere.basemaps";
export const SELECTED_KEY = "ostramere.basemap.selected";
export const OPACITY_KEY = "ostramere.basemap.opacity";
export const DEFAULT_BASEMAP = "openfreemap-bright";
export const NO_BASEMAP = "none";

const withSlash = (s: string) => (s.endsWith("/") ? s : s + "/");

/** A stored replacement of the service addresses; only https addresses are taken. */
export function readServices(raw: string | null): BasemapServices {
  const out = { ...DEFAULT_SERVICES };
  try {
    const v = raw ? (JSON.parse(raw) as Record<string, unknown>) : null;
    for (const k of ["styleBase", "osmBase"] as const) {
      const t = v?.[k];
      if (typeof t === "string" && /^https:\/\/[^\s]+$/i.test(t)) out[k] = withSlash(t);
    }
  } catch {
    // a broken setting leaves the defaults
  }
  return out;
}

const OFM_CREDIT = "OpenFreeMap © OpenMapTiles Data from OpenStreetMap";

export function builtinBasemaps(s: BasemapServices = DEFAULT_SERVICES): Basemap[] {
  const style = (id: string, name: string, styleName: string, view3d?: Basemap["view3d"]): Basemap => ({
    id, name, urlTemplate: "", subdomains: [], minZoom: 0, maxZoom: 22, tms: false, attribution: OFM_CREDIT,
    builtin: true, styleUrl: `${s.styleBase}styles/${styleName}`, ...(view3d ? { view3d } : {}), web: null, overlay: false,
  });
  return [
    style("openfreemap-bright", "OpenFreeMap Bright", "bright"),
    style("openfreemap-liberty", "OpenFreeMap Liberty", "liberty"),
    style("openfreemap-3d", "OpenFreeMap 3D", "liberty", { pitch: 60, bearing: -17 }),
    {
      id: "osm", name: "OpenStreetMap", urlTemplate: `${s.osmBase}{z}/{x}/{y}.png`, subdomains: [], minZoom: 0, maxZoom: 19,
      tms: false, attribution: "© OpenStreetMap contributors", builtin: true, web: null, overlay: false,
    },
  ];
}

const BUILTIN_IDS = new Set(builtinBasemaps().map((b) => b.id));

const zoomOf = (v: unknown, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(22, Math.max(0, Math.round(v))) : fallback;

/** The user's stored basemaps: entries with a built-in id or no text template are dropped. */
export function readStoredBasemaps(raw: string | null): Basemap[] {
  let list: unknown;
  try {
    list = raw ? JSON.parse(raw) : [];
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out: Basemap[] = [];
  for (const e of list as Record<string, unknown>[]) {
    if (!e || typeof e !== "object" || typeof e.id !== "string" || BUILTIN_IDS.has(e.id)) continue;
    if (typeof e.urlTemplate !== "string") continue;
    out.push({
      id: e.id,
      name: typeof e.name === "string" ? e.name : e.id,
      urlTemplate: e.urlTemplate,
      subdomains: Array.isArray(e.subdomains) ? e.subdomains.filter((x): x is string => typeof x === "string") : [],
      minZoom: zoomOf(e.minZoom, 0),
      maxZoom: zoomOf(e.maxZoom, 19),
      tms: e.tms === true,
      attribution: typeof e.attribution === "string" ? e.attribution : "",
      web: e.web && typeof e.web === "object" ? (e.web as WebSource) : null,
      overlay: e.overlay === true,
    });
  }
  return out;
}

export function writeStoredBasemaps(list: readonly Basemap[]): string {
  return JSON.stringify(list.filter((b) => !b.builtin).map(({ builtin: _b, styleUrl: _s, view3d: _v, ...rest }) => rest));
}

/** The selected id as stored; "none" and a missing value read as the default at start. */
export function readSelected(raw: string | null): string {
  try {
    const v = raw ? JSON.parse(raw) : null;
    return typeof v === "string" && v && v !== NO_BASEMAP ? v : DEFAULT_BASEMAP;
  } catch {
    return DEFAULT_BASEMAP;
  }
}

export function readOpacity(raw: string | null): number {
  const v = raw === null ? Number.NaN : Number(raw);
  return Number.isFinite(v) && v >= 0 && v <= 1 ? v : 1;
}

export function newBasemapId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `bm-${now.toString(36)}-${tail}`;
}

/** A new user basemap as the picker's "Add" opens it. */
export function newBasemap(): Basemap {
  return { id: newBasemapId(), name: "", urlTemplate: "", subdomains: [], minZoom: 0, maxZoom: 19, tms: false, attribution: "", web: null, overlay: false };
}

export function splitSubdomains(text: string): string[] {
  return text.split(/[\s,]+/).filter((s) => s !== "");
}

/** The first rule a user's template breaks, or null. */
export function templateProblem(template: string, subdomains: readonly string[]): string | null {
  const t = template.trim();
  if (t === "") return "Enter the tile URL template.";
  if (!/^https:\/\//i.test(t)) return "The template must start with https://.";
  for (const p of ["{z}", "{x}", "{y}"]) if (!t.includes(p)) return `The template must contain ${p}.`;
  if (t.includes("{s}") && subdomains.length === 0) return "The template uses {s}: list the subdomains.";
  return null;
}

/** Tile addresses of a basemap; `webTileUrl` makes the custom scheme's "/web/<id>/{z}/{x}/{y}". */
export function tileUrls(b: Basemap, webTileUrl: (id: string) => string): string[] {
  if (b.styleUrl) return [];
  if (b.web) return [webTileUrl(b.id)];
  if (b.urlTemplate.includes("{s}") && b.subdomains.length) return b.subdomains.map((s) => b.urlTemplate.replaceAll("{s}", s));
  return [b.urlTemplate];
}

export function sampleTile(minZoom: number, maxZoom: number): { z: number; x: number; y: number } {
  const z = Math.min(Math.max(3, minZoom), maxZoom);
  const c = Math.floor(2 ** z / 2);
  return { z, x: c, y: c };
}

/** The one tile the basemap editor fetches to test a basemap. */
export function previewTile(b: Basemap, webTileUrl: (id: string) => string): string | null {
  const url = tileUrls(b, webTileUrl)[0];
  if (!url) return null;
  const { z, x, y } = sampleTile(b.minZoom, b.maxZoom);
  const row = b.tms ? 2 ** z - 1 - y : y;
  return url.replaceAll("{z}", String(z)).replaceAll("{x}", String(x)).replaceAll("{y}", String(row));
}

/** The renderer shows attributions as markup: they reach it without any "<" or ">". */
export function cleanAttribution(text: string): string {
  return text.replace(/[<>]/g, "");
}

export function basemapFailure(name: string, message: string): string {
  return maskSecrets(`The basemap ${name} did not load: ${message}`);
}

/** Opacity properties a style's layers may set, by layer type. */
export const OPACITY_PROPS: Readonly<Record<string, readonly string[]>> = {
  background: ["background-opacity"],
  fill: ["fill-opacity"],
  line: ["line-opacity"],
  symbol: ["text-opacity", "icon-opacity"],
  raster: ["raster-opacity"],
  circle: ["circle-opacity", "circle-stroke-opacity"],
  "fill-extrusion": ["fill-extrusion-opacity"],
};

const mentionsZoom = (v: unknown): boolean => Array.isArray(v) && (v[0] === "zoom" || v.some(mentionsZoom));

/** A style's own opacity value scaled by the basemap opacity t. */
export function scaleOpacity(value: unknown, t: number): unknown {
  if (t === 1) return value;
  if (value === undefined || value === null) return t;
  if (typeof value === "number") return value * t;
  if (Array.isArray(value)) {
    const first = 3 + (value[0] === "interpolate" ? 1 : value[0] === "step" ? -1 : 0);
    if (value[0] === "interpolate" || value[0] === "step") {
      return value.map((v, i) => (i >= first && (i - first) % 2 === 0 && typeof v === "number" ? v * t : v));
    }
    if (mentionsZoom(value)) return value;
    return ["*", value, t];
  }
  return value;
}

/** A glyph request for a stack the page does not carry goes to the style's own glyph template. */
export function rewriteGlyphUrl(url: string, template: string | null): string | null {
  if (!template) return null;
  const m = /\/glyphs\/([^/]+)\/(\d+-\d+)\.pbf(?:\?.*)?$/.exec(url);
  if (!m) return null;
  let stack: string;
  try {
    stack = decodeURIComponent(m[1]);
  } catch {
    return null;
  }
  if (stack === "open-sans") return null;
  return template.replaceAll("{fontstack}", m[1]).replaceAll("{range}", m[2]);
}

/** What the picker shows as the tooltip: the service, style or template address. */
export function basemapAddress(b: Basemap): string {
  return b.web?.url ?? b.styleUrl ?? b.urlTemplate;
}
