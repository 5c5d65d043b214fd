// What is to travel to the phones as one bundle, as the panel edits it and
// the project file keeps it. The reader is lenient about values (a project
// written by hand or by an older build still opens) and caps every list.

import { DEFAULT_TILING, type TilingOptions } from "../../lib/jobs";
import type { FieldDefinition } from "../../backend";
import type { Geometry, LayerDefinition } from "../../lib/layerDefinition";

export interface OnlineBasemapEntry {
  name: string;
  url_template: string;
  min_zoom: number;
  max_zoom: number;
  tms: boolean;
  attribution: string | null;
  order: number;
}

export interface SetupBasemap {
  path: string;
  name: string;
  opacity: number;
  mbtiles: TilingOptions;
}

export interface SetupDataset {
  path: string;
  table: string;
  name: string;
}

export interface DrawnSource {
  kind: "drawn";
  features: Record<string, unknown>;
}

export interface TableSource {
  kind: "table";
  path: string;
  table: string;
  radius?: number;
  buffer_m?: number;
  name_field?: string;
  category_field?: string;
  description_field?: string;
  enter_message?: string;
  exit_message?: string;
}

export interface SetupGroup {
  name: string;
  source: DrawnSource | TableSource;
}

export interface SetupForm {
  name: string;
  csv: string;
}

export interface BundleSetup {
  title: string;
  description: string;
  minAppVersion: string;
  survey: { title: string; description: string; exportCrs: number | null };
  includeView: boolean;
  basemaps: SetupBasemap[];
  onlineBasemaps: OnlineBasemapEntry[];
  datasets: SetupDataset[];
  layers: LayerDefinition[];
  forms: SetupForm[];
  geofences: SetupGroup[];
  landmarks: SetupGroup[];
  destinations: SetupGroup[];
}

export type GroupKind = "geofences" | "landmarks" | "destinations";
export const GROUP_KINDS: GroupKind[] = ["geofences", "landmarks", "destinations"];

export function emptySetup(): BundleSetup {
  return {
    title: "", description: "", minAppVersion: "0.9.0", survey: { title: "", description: "", exportCrs: null }, includeView: true,
    basemaps: [], onlineBasemaps: [], datasets: [], layers: [], forms: [], geofences: [], landmarks: [], destinations: [],
  };
}

export function isEmptySetup(s: BundleSetup): boolean {
  return s.title === "" && s.basemaps.length === 0 && s.onlineBasemaps.length === 0 && s.datasets.length === 0
    && s.layers.length === 0 && s.forms.length === 0 && GROUP_KINDS.every((k) => s[k].length === 0);
}

/** A new basemap entry: the raster's name, default tiling, the finest zoom at its native zoom (at least 12, at most 20). */
export function newSetupBasemap(raster: { path: string; name: string; native_zoom?: number | null }): SetupBasemap {
  const z = raster.native_zoom;
  const maxZoom = typeof z === "number" && Number.isFinite(z) && z > 0 ? Math.min(20, Math.max(DEFAULT_TILING.minZoom, z)) : DEFAULT_TILING.maxZoom;
  return { path: raster.path, name: raster.name, opacity: 1, mbtiles: { ...DEFAULT_TILING, maxZoom } };
}

export const SETUP_LIMITS = { entries: 500, layers: 200, fields: 500 } as const;

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown, d = "") => (typeof v === "string" ? v : d);
const records = (v: unknown, cap: number = SETUP_LIMITS.entries): Obj[] => (Array.isArray(v) ? v.slice(0, cap).filter(isObj) : []);
const present = (v: unknown) => v !== undefined && v !== null;

const FIELD_EXTRAS = ["hint", "required", "default", "maxlen", "min", "max", "decimal", "options", "multi", "max_media"] as const satisfies readonly (keyof FieldDefinition)[];
const LAYER_EXTRAS = ["colour", "style", "label_field", "source_form_id", "source_form_version"] as const;

function readLayer(o: Obj): LayerDefinition | null {
  if (typeof o.table_slug !== "string") return null;
  const geometry: Geometry = o.geometry === "line" || o.geometry === "polygon" ? o.geometry : "point";
  const fields = records(o.fields, SETUP_LIMITS.fields)
    .filter((f) => typeof f.id === "string")
    .map((f, i) => {
      const out: FieldDefinition = { id: f.id as string, type: text(f.type, "T"), label: text(f.label, f.id as string), order: num(f.order) ?? i };
      for (const k of FIELD_EXTRAS) if (present(f[k])) Object.assign(out, { [k]: f[k] });
      return out;
    });
  const layer: LayerDefinition = { name: text(o.name), table_slug: o.table_slug, geometry, fields };
  for (const k of LAYER_EXTRAS) if (present(o[k])) (layer as Obj)[k] = o[k];
  return layer;
}

function readGroup(o: Obj): SetupGroup | null {
  const s = o.source;
  if (!isObj(s)) return null;
  if (s.kind === "drawn" && isObj(s.features)) return { name: text(o.name, "Drawn"), source: { kind: "drawn", features: s.features } };
  if (s.kind === "table" && typeof s.path === "string" && typeof s.table === "string") {
    const source: TableSource = { kind: "table", path: s.path, table: s.table };
    for (const k of ["radius", "buffer_m"] as const) if (num(s[k]) !== null) source[k] = s[k] as number;
    for (const k of ["name_field", "category_field", "description_field", "enter_message", "exit_message"] as const) {
      if (typeof s[k] === "string") source[k] = s[k] as string;
    }
    return { name: text(o.name, s.table), source };
  }
  return null;
}

/** The setup a project file carries; anything unreadable gives way to the empty setup's value. */
export function readSetup(raw: unknown): BundleSetup {
  const s = emptySetup();
  if (!isObj(raw)) return s;
  const survey = isObj(raw.survey) ? raw.survey : {};
  s.title = text(raw.title);
  s.description = text(raw.description);
  s.minAppVersion = text(raw.minAppVersion, "0.9.0");
  s.survey = { title: text(survey.title), description: text(survey.description), exportCrs: num(survey.exportCrs) };
  s.includeView = raw.includeView !== false;
  s.basemaps = records(raw.basemaps)
    .filter((b) => typeof b.path === "string")
    .map((b) => ({
      path: b.path as string,
      name: text(b.name, b.path as string),
      opacity: num(b.opacity) ?? 1,
      mbtiles: { ...DEFAULT_TILING, maxZoom: 20, ...(isObj(b.mbtiles) ? (b.mbtiles as Partial<TilingOptions>) : {}) },
    }));
  s.onlineBasemaps = records(raw.onlineBasemaps)
    .filter((b) => typeof b.url_template === "string")
    .map((b) => ({
      name: text(b.name, "Online basemap"),
      url_template: b.url_template as string,
      min_zoom: num(b.min_zoom) ?? 0,
      max_zoom: num(b.max_zoom) ?? 18,
      tms: b.tms === true,
      attribution: typeof b.attribution === "string" && b.attribution !== "" ? b.attribution : null,
      order: num(b.order) ?? 0,
    }));
  s.datasets = records(raw.datasets)
    .filter((d) => typeof d.path === "string" && typeof d.table === "string")
    .map((d) => ({ path: d.path as string, table: d.table as string, name: text(d.name, d.table as string) }));
  s.layers = records(raw.layers, SETUP_LIMITS.layers).map(readLayer).filter((l): l is LayerDefinition => l !== null);
  s.forms = records(raw.forms)
    .filter((f) => typeof f.csv === "string" && f.csv !== "")
    .map((f) => ({ name: text(f.name, "Form"), csv: f.csv as string }));
  for (const k of GROUP_KINDS) s[k] = records(raw[k]).map(readGroup).filter((g): g is SetupGroup => g !== null);
  return s;
}
