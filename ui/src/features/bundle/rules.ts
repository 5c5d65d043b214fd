// The bundle panel's and the bundle dialog's rules that need no page: the
// export coordinate system line, the online basemap rows, the groups made
// from drawn shapes or a layer, imported definitions, and the lines that
// describe a written or opened bundle.

import type { BundleBuildResult, BundleInspection, CrsInfo, CsvDefinition, CsvReading } from "../../backend/types";
import { carriesKey, travellingTemplate } from "./plan";
import type { OnlineBasemapEntry } from "./setup";
import type { SetupForm, SetupGroup } from "./setup";
import type { Basemap } from "../basemaps/basemaps";
import { formatSize, plural } from "../../lib/format";
import type { LayerDefinition } from "../../lib/layerDefinition";
import { fileName } from "../../lib/paths";

// ------------------------------------------------------------------ export coordinate system

/** What `crs_info` is asked for: bare digits are an EPSG code. */
export function crsQuery(text: string): string {
  const t = text.trim();
  return /^\d+$/.test(t) ? `EPSG:${t}` : t;
}

/** The EPSG number of a code, or null for any other authority. */
export function epsgNumber(code: string | null | undefined): number | null {
  const m = /^EPSG:(\d+)$/i.exec(code?.trim() ?? "");
  return m ? Number(m[1]) : null;
}

export function crsLine(info: Pick<CrsInfo, "name" | "code" | "units">): string {
  const head = `${info.name || "?"}${info.code ? ` (${info.code})` : ""}`;
  const line = info.units ? `${head} · ${info.units}` : head;
  return info.code && !/^EPSG:/.test(info.code) ? `${line} — only an EPSG code can travel` : line;
}

export const CRS_EMPTY = "Empty: the phone's own choice at export.";
export const CRS_UNKNOWN = "Not a CRS GDAL knows.";

// ------------------------------------------------------------------ online basemaps

/** What the bundle reads of a listed online basemap. */
export type OnlineSource = Pick<Basemap, "id" | "name" | "urlTemplate" | "subdomains" | "minZoom" | "maxZoom" | "tms" | "attribution"> & { web: unknown };

export interface OnlineRow {
  source: OnlineSource;
  ticked: boolean;
  keyed: boolean;
  inUse: boolean;
}

const matches = (e: OnlineBasemapEntry, b: OnlineSource) =>
  e.url_template === b.urlTemplate || e.url_template === travellingTemplate(b.urlTemplate, b.subdomains);

/** The rows of the online basemaps section and the two notes below it. */
export function onlineRows(list: readonly OnlineSource[], entries: readonly OnlineBasemapEntry[], inUse: string) {
  const rows: OnlineRow[] = list
    .filter((b) => !b.web && b.urlTemplate !== "")
    .map((b) => ({ source: b, ticked: entries.some((e) => matches(e, b)), keyed: carriesKey(b.urlTemplate), inUse: b.id === inUse }));
  return { rows, hasWeb: list.some((b) => !!b.web), hasStyle: list.some((b) => !b.web && b.urlTemplate === "") };
}

/** Entries no listed basemap stands for (a project brought them): shown so they can be removed. */
export function unlistedOnline(entries: readonly OnlineBasemapEntry[], rows: readonly OnlineRow[]): OnlineBasemapEntry[] {
  return entries.filter((e) => !rows.some((r) => matches(e, r.source)));
}

export function tickOnline(entries: readonly OnlineBasemapEntry[], b: OnlineSource): OnlineBasemapEntry[] {
  if (carriesKey(b.urlTemplate)) return [...entries];
  return [...entries, {
    name: b.name, url_template: travellingTemplate(b.urlTemplate, b.subdomains), min_zoom: b.minZoom, max_zoom: b.maxZoom,
    tms: b.tms, attribution: b.attribution || null, order: entries.length,
  }];
}

export function untickOnline(entries: readonly OnlineBasemapEntry[], b: OnlineSource): OnlineBasemapEntry[] {
  return entries.filter((e) => !matches(e, b));
}

// ------------------------------------------------------------------ groups

export interface DrawnShape {
  geometry: unknown;
}

/** A geofence group from the drawn shapes: one feature each, numbered when there are several. */
export function drawnGroup(shapes: readonly DrawnShape[], typed: string, groups: number, uuid: () => string): SetupGroup {
  const name = typed.trim() || `Drawn ${groups + 1}`;
  const features = shapes.map((s, i) => ({
    type: "Feature",
    geometry: s.geometry,
    properties: {
      name: shapes.length === 1 ? name : `${name} ${i + 1}`,
      geofence_id: uuid(), trigger_on_enter: true, trigger_on_exit: true, is_active: true,
    },
  }));
  return { name, source: { kind: "drawn", features: { type: "FeatureCollection", features } } };
}

export interface GroupForm {
  path: string;
  table: string;
  name: string;
  nameField: string | null;
  categoryField: string | null;
  descriptionField: string | null;
  radius: string;
  buffer: string;
}

/** A metre value typed in the group form: an empty, zero or non-numeric text gives 50. */
export function metres(text: string): number {
  const n = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(n) && n !== 0 ? n : 50;
}

export function tableGroup(f: GroupForm): SetupGroup {
  return {
    name: f.name.trim() || f.table,
    source: {
      kind: "table", path: f.path, table: f.table, radius: metres(f.radius), buffer_m: metres(f.buffer),
      ...(f.nameField ? { name_field: f.nameField } : {}),
      ...(f.categoryField ? { category_field: f.categoryField } : {}),
      ...(f.descriptionField ? { description_field: f.descriptionField } : {}),
    },
  };
}

/** The name column a new group starts with: the first that is not numeric. */
export const firstTextColumn = (fields: readonly { name: string; numeric: boolean }[]) => fields.find((f) => !f.numeric)?.name ?? null;

/** Which layers a group may come from: landmarks take points only. */
export const groupTakes = (kind: "geofences" | "landmarks" | "destinations", geometry: string) => kind !== "landmarks" || geometry === "point";

// ------------------------------------------------------------------ imported definitions

export type Imported =
  | { kind: "rejected" }
  | { kind: "edit"; layer: LayerDefinition }
  | { kind: "add"; layers: LayerDefinition[]; forms: SetupForm[] };

/**
 * What an import brings: nothing when any diagnostic is an error; a single
 * layer goes to the editor first; otherwise every definition in text order,
 * each layer named against the ones before it.
 */
export async function importedDefinitions(
  answer: CsvReading, path: string, taken: readonly string[], slug: (name: string, taken: string[]) => Promise<string>,
): Promise<Imported> {
  if (answer.diagnostics.some((d) => d.severity === "error")) return { kind: "rejected" };
  const base = fileName(path).replace(/\.[^.]*$/, "");
  const names = [...taken];
  const layerOf = async (d: CsvDefinition): Promise<LayerDefinition> => {
    const name = d.name || base;
    const table = await slug(name, names);
    names.push(table);
    return { name, table_slug: table, geometry: d.geometry ?? "point", fields: d.fields };
  };
  const defs = answer.definitions;
  if (defs.length === 1 && defs[0].kind === "layer") return { kind: "edit", layer: await layerOf(defs[0]) };
  const layers: LayerDefinition[] = [];
  const forms: SetupForm[] = [];
  for (const d of defs) {
    if (d.kind === "layer") layers.push(await layerOf(d));
    else forms.push({ name: d.name || base, csv: d.csv });
  }
  return { kind: "add", layers, forms };
}

/** A layer's colour as "#RRGGBB" from its low 24 bits; the survey colour without one. */
export function layerSwatch(colour: unknown): string {
  if (typeof colour !== "number" || !Number.isFinite(colour)) return "#04424E";
  return `#${(Math.trunc(colour) & 0xffffff).toString(16).padStart(6, "0").toUpperCase()}`;
}

// ------------------------------------------------------------------ a written bundle

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function writtenLines(r: BundleBuildResult): { head: string; parts: string } {
  const m = r.manifest;
  const parts = [
    list(m.basemaps).length ? plural(list(m.basemaps).length, "basemap", "basemaps") : null,
    list(m.datasets).length ? plural(list(m.datasets).length, "dataset", "datasets") : null,
    list(m.layers).length ? plural(list(m.layers).length, "layer", "layers") : null,
    list(m.geofences).length ? "geofences" : null,
    list(m.landmarks).length ? "landmarks" : null,
  ].filter((p): p is string => p !== null);
  return { head: `${fileName(r.path)} · ${formatSize(r.size)} · ${r.entries.length} entries`, parts: parts.join(" · ") };
}

// ------------------------------------------------------------------ an opened bundle

export interface BundleView {
  title: string;
  description: string | null;
  rows: [string, string][];
  basemaps: { name: string; file: string | null; line: string }[];
  online: { name: string; url: string }[];
  datasets: { name: string; file: string | null; line: string }[];
  layers: { name: string; file: string | null; line: string }[];
  also: string[];
}

/** What the dialog shows of an inspected bundle: texts only, never markup or links. */
export function bundleView(i: BundleInspection): BundleView {
  const m = i.manifest;
  const files = isObj(m.files) ? m.files : {};
  const sizeOf = (file: string | null) => {
    if (!file) return 0;
    const rec = files[file];
    if (isObj(rec) && typeof rec.size === "number") return rec.size;
    return i.entries.find((e) => e.name === file)?.size ?? 0;
  };
  const rows: [string, string][] = [["File", i.path]];
  const created = str(m.created);
  rows.push(["Made by", `${str(m.generator) ?? "?"}${created ? ` · ${created}` : ""}`]);
  rows.push(["Needs Ketlo", str(m.min_app_version) ? `${m.min_app_version as string} or newer` : "?"]);
  const survey = isObj(m.survey) ? m.survey : null;
  if (survey && (str(survey.title) || typeof survey.export_crs === "number")) {
    rows.push(["Survey", [str(survey.title), typeof survey.export_crs === "number" ? `export in EPSG:${survey.export_crs}` : null]
      .filter(Boolean).join(" · ")]);
  }
  const view = isObj(m.view) ? m.view : null;
  const center = view && Array.isArray(view.center) && view.center.length === 2 ? (view.center as number[]) : null;
  if (view && center && center.every((c) => typeof c === "number")) {
    rows.push(["Starts at", `${center[1].toFixed(4)}, ${center[0].toFixed(4)}`
      + (typeof view.zoom === "number" ? ` · zoom ${view.zoom}` : "") + (str(view.country) ? ` · ${view.country as string}` : "")]);
  }
  const also: string[] = [
    ...list(m.forms).map((f) => `Form: ${str(f.name) ?? "?"}`),
    ...list(m.geofences).map((g) => `Geofences: ${str(g.name) ?? "?"} ${formatSize(sizeOf(str(g.file)))}`),
    ...list(m.landmarks).map((g) => `Landmarks: ${str(g.name) ?? "?"} ${formatSize(sizeOf(str(g.file)))}`),
  ];
  return {
    title: str(m.title) ?? "Bundle",
    description: str(m.description),
    rows,
    basemaps: list(m.basemaps).map((b) => ({
      name: str(b.name) ?? "?", file: str(b.file),
      line: `${str(b.format) ?? "?"} · zoom ${String(b.min_zoom ?? "?")}–${String(b.max_zoom ?? "?")} · ${formatSize(sizeOf(str(b.file)))}`,
    })),
    online: list(m.online_basemaps).map((b) => ({ name: str(b.name) ?? "?", url: typeof b.url_template === "string" ? b.url_template : "" })),
    datasets: list(m.datasets).map((d) => ({
      name: str(d.name) ?? "?", file: str(d.file),
      line: `${str(d.geometry_type) ?? "?"}${typeof d.feature_count === "number" ? ` · ${d.feature_count} features` : ""} · ${formatSize(sizeOf(str(d.file)))}`,
    })),
    layers: list(m.layers).map((l) => {
      const def = isObj(l.definition) ? l.definition : {};
      const ids = list(def.fields).map((f) => String(f.id ?? ""));
      return {
        name: str(def.name) ?? "?", file: str(l.file),
        line: `${str(def.geometry) ?? "?"} · ${plural(ids.length, "field", "fields")}${ids.length ? `: ${ids.join(", ")}` : ""}`,
      };
    }),
    also,
  };
}

/** The verification line: the count of files checked, or the back end's own words for the first problem. */
export function checkLine(v: { ok: boolean; checked: number; mismatch: string | null } | null): string {
  if (!v) return "checking…";
  return v.ok ? `every file matches its hash (${v.checked})` : v.mismatch ?? "a file does not match its hash";
}
