// Rules of survey layer definitions shared by the layer editor, the file
// info dialog and the bundle panel: a new layer and field, a layer made from
// a vector file's columns, the layer handed back when kept, and the texts of
// a definition reader's diagnostics.

import type { CsvDefinition, Diagnostic, FieldDefinition, InspectedLayer } from "../backend";

export type Geometry = NonNullable<CsvDefinition["geometry"]>;

/** A layer definition as the page edits and sends it; keys it does not edit are kept. */
export interface LayerDefinition {
  name: string;
  table_slug: string;
  geometry: Geometry;
  fields: FieldDefinition[];
  label_field?: string;
  colour?: number;
  [key: string]: unknown;
}

/** The first of `base`, `base_2`, `base_3`, … that is not taken. */
export function firstFree(base: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}_${n}`)) return `${base}_${n}`;
}

export function newLayer(taken: readonly string[]): LayerDefinition {
  return { name: "", table_slug: firstFree("layer", taken), geometry: "point", fields: [] };
}

export function newField(before: number): FieldDefinition {
  return { id: "", type: "T", label: "", order: before };
}

/** Lower case, runs of other characters as one "_", "f_" before a leading digit, at most 50 characters. */
export function columnSlug(name: string): string {
  let s = name.toLowerCase().replace(/[^a-z0-9]+/g, "_").replace(/_+/g, "_").replace(/^_+|_+$/g, "");
  if (/^[0-9]/.test(s)) s = `f_${s}`;
  if (!s) s = "field";
  return s.slice(0, 50);
}

const RESERVED_IDS = new Set(["id", "geom", "fid", "rowid", "geometry", "ogc_fid", "oid", "name", "description"]);

/** What a layer made from a vector file's columns reads of that layer's inspection. */
export type VectorLayerFacts = Pick<InspectedLayer, "name" | "geometry_type" | "fields">;

function geometryOf(type: string): Geometry {
  const t = type.toUpperCase();
  if (t.includes("POINT")) return "point";
  if (t.includes("LINE")) return "line";
  if (t.includes("POLYGON")) return "polygon";
  return "point";
}

function typeOf(c: VectorLayerFacts["fields"][number]): Pick<FieldDefinition, "type" | "decimal" | "maxlen"> {
  const k = c.kind.toLowerCase();
  const w = c.width ?? 0;
  if (k.includes("bool") || (k.startsWith("integer") && w === 1)) return { type: "C" };
  if (k.startsWith("integer")) return { type: "N", decimal: 0 };
  if (k.startsWith("real")) return { type: "N" };
  if (k === "date") return { type: "D" };
  if (k === "datetime") return { type: "DT" };
  if (k === "time") return { type: "TM" };
  return w >= 1 && w <= 9999 ? { type: "T", maxlen: w } : { type: "T" };
}

/** A layer definition from one vector layer's columns. */
export function layerFromColumns(layer: VectorLayerFacts, taken: readonly string[]): LayerDefinition {
  const ids: string[] = [];
  const fields = layer.fields.map((c, order): FieldDefinition => {
    let id = columnSlug(c.name);
    if (RESERVED_IDS.has(id)) id = `${id}_1`;
    id = firstFree(id, ids);
    ids.push(id);
    return { id, label: c.alias?.trim() || c.name, order, ...typeOf(c) };
  });
  const table = firstFree(columnSlug(layer.name).replace(/^f_/, "l_"), taken);
  const label = fields.find((f) => f.type === "T");
  return {
    name: layer.name,
    table_slug: table,
    geometry: geometryOf(layer.geometry_type),
    fields,
    ...(label ? { label_field: label.id } : {}),
  };
}

/** The definition handed back when the user keeps the layer. */
export function keptLayer(l: LayerDefinition): LayerDefinition {
  const out: LayerDefinition = { ...l, name: l.name.trim() };
  out.fields = l.fields.map((f, order) => {
    const id = f.id.trim();
    const k: FieldDefinition = { id, type: f.type, label: f.label.trim() || id, order };
    if (f.hint?.trim()) k.hint = f.hint.trim();
    if (f.required) k.required = true;
    if (f.default !== undefined && f.default !== null && f.default !== "") k.default = f.default;
    if (f.maxlen) k.maxlen = f.maxlen;
    if (f.min !== undefined) k.min = f.min;
    if (f.max !== undefined) k.max = f.max;
    if (f.decimal !== undefined) k.decimal = f.decimal;
    if (f.type === "O") k.options = f.options ?? [];
    if (f.multi) k.multi = true;
    if ((f.type === "P" || f.type === "V") && f.max_media) k.max_media = f.max_media;
    return k;
  });
  if (!out.label_field) delete out.label_field;
  if (out.colour === undefined || out.colour === null) delete out.colour;
  return out;
}

/** The summary line and one line per diagnostic; nothing without diagnostics. */
export function diagnosticsText(list: readonly Diagnostic[]): { summary: string; lines: { error: boolean; text: string }[] } | null {
  if (!list.length) return null;
  const errors = list.filter((d) => d.severity === "error").length;
  const summary = errors
    ? `${errors} ${errors === 1 ? "error" : "errors"}: nothing was read. Correct ${errors === 1 ? "it" : "them"} and read the text again.`
    : `Read, with ${list.length} ${list.length === 1 ? "warning" : "warnings"}:`;
  const lines = list.map((d) => ({
    error: d.severity === "error",
    text: d.line != null ? `Line ${d.line}: ${d.message}` : d.field ? `Field "${d.field}": ${d.message}` : d.message,
  }));
  return { summary, lines };
}
