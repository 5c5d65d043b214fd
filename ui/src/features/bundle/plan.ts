// Pieces of the bundle plan that need no map: which online basemaps may
// travel (a template carrying a key never does, also when a project restored
// it), the start view, the file name the save dialog proposes, and the
// whole plan built from the setup and the map.

import type { BuildPlan, ConvertOptions, Json } from "../../backend/types";
import { GROUP_KINDS, type BundleSetup, type GroupKind, type OnlineBasemapEntry, type SetupGroup } from "./setup";
import { buildConvertOptions, type RasterFacts } from "../../lib/jobs";
import { argb, type DisplayStyle } from "../../lib/styles";

// Keys in query-like text only: a key in a path or under another name
// ("sig=") is not recognised.
const KEY = /(key|token|apikey|api_key|secret|signature)=/i;

export function carriesKey(template: string): boolean {
  return KEY.test(template);
}

/** The entries that travel, renumbered from 0, and the message naming those left out. */
export function planOnlineBasemaps(entries: readonly OnlineBasemapEntry[]): { entries: OnlineBasemapEntry[]; leftOut: string | null } {
  const keep = entries.filter((e) => !carriesKey(e.url_template)).map((e, order) => ({ ...e, order }));
  const dropped = entries.filter((e) => carriesKey(e.url_template)).map((e) => e.name);
  return { entries: keep, leftOut: dropped.length ? `Carries a key, left out: ${dropped.join(", ")}.` : null };
}

/** A template with "{s}" takes the first subdomain, so the phone needs no list. */
export function travellingTemplate(template: string, subdomains: readonly string[] | null | undefined): string {
  return subdomains && subdomains.length ? template.replaceAll("{s}", subdomains[0]) : template;
}

export function planView(
  includeView: boolean,
  country: string,
  view: { center: [number, number]; zoom: number } | null,
): { country: string | null; center: [number, number]; zoom: number } | null {
  if (!includeView || !view) return null;
  return { country: country === "world" ? null : country, center: view.center, zoom: Math.round(view.zoom * 10) / 10 };
}

export function bundleFileName(title: string): string {
  const base = title.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return `${base || "bundle"}.ketlo`;
}

// ------------------------------------------------------------------ the whole plan

/** An open raster as the plan needs it; `facts` is null while its inspection is not known. */
export interface PlanRaster {
  id: string;
  path: string;
  name: string;
  opacity: number;
  facts: RasterFacts | null;
}

/** An open vector layer as the plan needs it. */
export interface PlanLayer {
  key: string;
  sessionId: string;
  path: string;
  table: string;
  /** The TileJSON geometry type, else the catalogue's. */
  geometryType: string | null;
  style: DisplayStyle;
}

export interface PlanInputs {
  setup: BundleSetup;
  outPath: string;
  rasters: readonly PlanRaster[];
  layers: readonly PlanLayer[];
  /** Map opacities by layer key ("raster:<id>", "vec:<key>"). */
  opacity: Readonly<Record<string, number>>;
  clip: Json | null;
  country: string;
  view: { center: [number, number]; zoom: number } | null;
  version: string;
  defaultWorkers: number | null | undefined;
}

export interface PlanOutcome {
  plan: BuildPlan;
  /** Each one stops the export. */
  blocking: string[];
  /** "Not on the map now, left out: …" for setup entries whose layer is closed. */
  leftOut: string | null;
  /** "Carries a key, left out: …" for online basemaps whose template holds a key. */
  keyLeftOut: string | null;
  needsGdal: boolean;
}

export const isMbtiles = (path: string) => /\.mbtiles$/i.test(path);

export type GeometryKind = "point" | "line" | "polygon" | "mixed";

export function geometryKind(type: string | null | undefined): GeometryKind {
  const t = (type ?? "").toUpperCase();
  if (t.includes("POINT")) return "point";
  if (t.includes("LINE")) return "line";
  if (t.includes("POLYGON")) return "polygon";
  return "mixed";
}

/** A dataset's phone display settings from the layer's style on the map. */
export function datasetStyle(style: DisplayStyle, opacity: number, kind: GeometryKind): Record<string, unknown> {
  return {
    color: argb(style.color),
    opacity,
    stroke_width: style.width,
    fill_color: style.fill ? argb(style.fill) : null,
    fill_opacity: style.fill ? 0.3 : 0,
    show_fill: (kind === "polygon" || kind === "mixed") && !!style.fill,
    point_size: Math.max(4, 2 * style.radius),
    point_symbol: "circle",
    show_labels: !!style.label,
    label_field: style.label ?? null,
  };
}

const trimmedOrNull = (t: string) => (t.trim() === "" ? null : t.trim());

/**
 * The setup and the map as they are now, turned into what `write_bundle`
 * takes, with what stops it and what it leaves out. Entries whose raster or
 * layer is closed never travel, nor do templates carrying a key (a project
 * may have restored one).
 */
export function buildPlan(i: PlanInputs): PlanOutcome {
  const s = i.setup;
  const blocking: string[] = [];
  const rasterByPath = new Map(i.rasters.map((r) => [r.path, r]));
  const layerOf = (path: string, table: string) => i.layers.find((l) => l.path === path && l.table === table) ?? null;

  const openBasemaps = s.basemaps.filter((b) => rasterByPath.has(b.path));
  const openDatasets = s.datasets.filter((d) => layerOf(d.path, d.table));
  const closed = [...s.basemaps.filter((b) => !rasterByPath.has(b.path)), ...s.datasets.filter((d) => !layerOf(d.path, d.table))];
  const online = planOnlineBasemaps(s.onlineBasemaps);

  const basemaps = openBasemaps.map((b, order) => {
    const r = rasterByPath.get(b.path)!;
    let convert: ConvertOptions | null = null;
    if (!isMbtiles(b.path)) {
      if (!r.facts) {
        blocking.push(`${b.name}: the raster's facts are not known, so it cannot be converted.`);
      } else {
        const built = buildConvertOptions({
          options: b.mbtiles, raster: r.facts, inputPath: b.path, outputPath: "", defaultWorkers: i.defaultWorkers, clip: i.clip,
        });
        if (built.options) convert = built.options;
        else blocking.push(`${b.name}: the value range to stretch is not a number.`);
      }
    }
    return { source_path: b.path, name: b.name, order, opacity: i.opacity[`raster:${r.id}`] ?? r.opacity ?? 1, convert };
  });

  const datasets = openDatasets.map((d, order) => {
    const l = layerOf(d.path, d.table)!;
    const kind = geometryKind(l.geometryType);
    return {
      session_id: l.sessionId, table: l.table, name: d.name, order, geometry_type: kind,
      style: datasetStyle(l.style, i.opacity[`vec:${l.key}`] ?? 1, kind),
    };
  });

  const group = (g: SetupGroup) => {
    if (g.source.kind === "drawn") return { name: g.name, features: g.source.features };
    const src = g.source;
    const l = layerOf(src.path, src.table);
    if (!l) return null;
    return {
      name: g.name,
      from: {
        session_id: l.sessionId, table: l.table, radius: src.radius ?? null, buffer_m: src.buffer_m ?? null,
        name_field: src.name_field ?? null, category_field: src.category_field ?? null, description_field: src.description_field ?? null,
        enter_message: src.enter_message ?? null, exit_message: src.exit_message ?? null,
      },
    };
  };
  const groups = (k: GroupKind) => s[k].map(group).filter((g) => g !== null);

  const survey = s.survey.title.trim() === "" && s.survey.description.trim() === "" && s.survey.exportCrs === null
    ? null
    : { title: trimmedOrNull(s.survey.title), description: trimmedOrNull(s.survey.description), export_crs: s.survey.exportCrs };

  const plan: BuildPlan = {
    out_path: i.outPath,
    title: s.title.trim(),
    description: trimmedOrNull(s.description),
    min_app_version: trimmedOrNull(s.minAppVersion),
    survey,
    view: planView(s.includeView, i.country, i.view),
    basemaps,
    online_basemaps: online.entries,
    datasets,
    layers: s.layers.map((definition, order) => ({ order, definition })),
    forms: s.forms.map((f) => ({ name: f.name, csv: f.csv })),
    geofences: groups("geofences"),
    landmarks: groups("landmarks"),
    destinations: groups("destinations"),
    cutline: i.clip,
    generator: `Ostramere ${i.version.trim()}`.trim(),
  };

  if (plan.title === "") blocking.unshift("Give the bundle a title.");
  const nothing = basemaps.length === 0 && datasets.length === 0 && s.layers.length === 0 && online.entries.length === 0
    && s.forms.length === 0 && GROUP_KINDS.every((k) => s[k].length === 0);
  if (nothing) blocking.splice(plan.title === "" ? 1 : 0, 0, "Nothing is in the bundle yet.");

  return {
    plan,
    blocking,
    leftOut: closed.length ? `Not on the map now, left out: ${closed.map((c) => c.name).join(", ")}.` : null,
    keyLeftOut: online.leftOut,
    needsGdal: openBasemaps.some((b) => !isMbtiles(b.path)) || openDatasets.length > 0
      || GROUP_KINDS.some((k) => s[k].some((g) => g.source.kind === "table")),
  };
}
