// Rules of the layer editor that need no screen: how typed texts become field
// values, what a type change keeps, colours, the label field choices, when a
// layer may be kept, and what a read of definition text does to the layer.
import type { CsvReading, Diagnostic, FieldDefinition, FieldOption, Json } from "../../backend";
import type { Geometry, LayerDefinition } from "../../lib/layerDefinition";

export const FIELD_TYPES: readonly { code: string; label: string }[] = [
  { code: "T", label: "Text" },
  { code: "TA", label: "Text, several lines" },
  { code: "N", label: "Number" },
  { code: "O", label: "Options" },
  { code: "C", label: "Checkbox" },
  { code: "D", label: "Date" },
  { code: "TM", label: "Time" },
  { code: "DT", label: "Date and time" },
  { code: "R", label: "Rating" },
  { code: "P", label: "Photo" },
  { code: "V", label: "Video" },
];

export const GEOMETRIES: readonly { value: Geometry; label: string }[] = [
  { value: "point", label: "Point" },
  { value: "line", label: "Line" },
  { value: "polygon", label: "Polygon" },
];

/** Types whose default is not typed here. */
const NO_DEFAULT = new Set(["P", "V", "D", "TM", "DT"]);

export type DefaultInput = "checkbox" | "none" | "text";

export function defaultInput(type: string): DefaultInput {
  return type === "C" ? "checkbox" : NO_DEFAULT.has(type) ? "none" : "text";
}

export function defaultText(value: unknown): string {
  if (value === undefined || value === null) return "";
  return Array.isArray(value) ? value.join("|") : String(value);
}

export function defaultPlaceholder(f: Pick<FieldDefinition, "type" | "multi">): string {
  if (f.type === "O") return f.multi ? "a|b" : "value";
  return f.type === "R" ? "1–5" : "";
}

const LEADING_INT = /^\s*([+-]?\d+)/;

/**
 * The default a typed text gives for the field's type; a text that gives no
 * value is kept as typed, so the back end's check can name it.
 */
export function parseDefault(f: Pick<FieldDefinition, "type" | "multi">, text: string): Json | undefined {
  if (text.trim() === "") return undefined;
  if (f.type === "N") {
    const n = Number(text.trim());
    return Number.isFinite(n) ? n : text;
  }
  if (f.type === "R") {
    const m = LEADING_INT.exec(text);
    return m ? Number(m[1]) : text;
  }
  if (f.type === "O" && f.multi) {
    const list = text.split("|").map((s) => s.trim()).filter(Boolean);
    return list.length ? list : text;
  }
  return text.trim();
}

export function optionsText(options: readonly FieldOption[] | undefined): string {
  return (options ?? []).map((o) => (o.label === o.value ? o.value : `${o.value}:${o.label}`)).join("|");
}

export function parseOptions(text: string): FieldOption[] {
  const out: FieldOption[] = [];
  for (const raw of text.split("|")) {
    const part = raw.trim();
    if (!part) continue;
    const at = part.indexOf(":");
    const value = (at < 0 ? part : part.slice(0, at)).trim();
    const label = at < 0 ? "" : part.slice(at + 1).trim();
    if (value) out.push({ value, label: label || value });
  }
  return out;
}

/**
 * A typed count: the integer the text starts with, at least `least`, and
 * `least` when it starts with none; empty text removes the value.
 */
export function typedCount(text: string, least: number): number | undefined {
  if (text.trim() === "") return undefined;
  const m = LEADING_INT.exec(text);
  return m ? Math.max(least, Number(m[1])) : least;
}

/** A typed bound of a number field; empty text removes it, a text that is no number leaves it. */
export function typedBound(text: string, before: number | undefined): number | undefined {
  if (text.trim() === "") return undefined;
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : before;
}

/** A field after its type changed: the default goes, options only stay on an options field. */
export function withType(f: FieldDefinition, type: string): FieldDefinition {
  const next: FieldDefinition = { ...f, type };
  delete next.default;
  if (type === "O") {
    next.options = f.options ?? [];
  } else {
    delete next.options;
    delete next.multi;
  }
  return next;
}

export function renumber(fields: readonly FieldDefinition[]): FieldDefinition[] {
  return fields.map((f, order) => (f.order === order ? f : { ...f, order }));
}

export function moveField(fields: readonly FieldDefinition[], index: number, by: -1 | 1): FieldDefinition[] {
  const to = index + by;
  if (to < 0 || to >= fields.length) return [...fields];
  const next = [...fields];
  [next[index], next[to]] = [next[to], next[index]];
  return renumber(next);
}

export function removeField(fields: readonly FieldDefinition[], index: number): FieldDefinition[] {
  return renumber(fields.filter((_, i) => i !== index));
}

export const NO_COLOUR = "#04424E";
const OPAQUE = 4278190080;

/** "#" and the six hex digits of the colour's low 24 bits. */
export function colourText(colour: unknown): string {
  if (typeof colour !== "number" || !Number.isFinite(colour)) return NO_COLOUR;
  // A colour written as a signed 32-bit value is negative; its low bits are the same.
  const rgb = ((Math.trunc(colour) % 0x1000000) + 0x1000000) % 0x1000000;
  return "#" + rgb.toString(16).toUpperCase().padStart(6, "0");
}

/** The opaque ARGB integer of "#rrggbb" (two more digits for alpha are allowed and ignored); opaque black otherwise. */
export function colourValue(text: string): number {
  const m = /^#?([0-9a-fA-F]{6})(?:[0-9a-fA-F]{2})?$/.exec(text.trim());
  return m ? OPAQUE + parseInt(m[1], 16) : OPAQUE;
}

export function labelFieldChoices(fields: readonly FieldDefinition[]): { id: string; text: string }[] {
  return fields
    .filter((f) => ["T", "TA", "O"].includes(f.type) && f.id.trim() !== "")
    .map((f) => ({ id: f.id.trim(), text: f.label.trim() || f.id.trim() }));
}

export function tableTaken(layer: LayerDefinition, taken: readonly string[]): boolean {
  return taken.includes(layer.table_slug);
}

export function canKeep(layer: LayerDefinition, problems: readonly string[], taken: readonly string[]): boolean {
  return problems.length === 0 && !tableTaken(layer, taken) && layer.name.trim() !== "";
}

export type ReadOutcome =
  | { diagnostics: Diagnostic[]; error: string | null; layer: null }
  | { diagnostics: Diagnostic[]; error: null; layer: LayerDefinition; follow: boolean };

/** The working layer after a read of definition text, or why it stays as it was. */
export function applyRead(layer: LayerDefinition, reply: CsvReading): ReadOutcome {
  const diagnostics = reply.diagnostics ?? [];
  const unchanged = (error: string | null): ReadOutcome => ({ diagnostics, error, layer: null });
  if (diagnostics.some((d) => d.severity === "error")) return unchanged(null);
  const defs = reply.definitions ?? [];
  if (defs.length !== 1) {
    return unchanged(
      `The text holds ${defs.length} definitions. Import it with CSV… under the bundle's Layers, where each becomes its own layer or form.`,
    );
  }
  const def = defs[0];
  if (def.kind === "form") return unchanged(`That is a form ("# form:"), not a layer: add it under the bundle's Forms.`);
  const fields = renumber(def.fields ?? []);
  const next: LayerDefinition = { ...layer, fields };
  if (def.name) next.name = def.name;
  if (def.geometry) next.geometry = def.geometry;
  if (next.label_field && !fields.some((f) => f.id === next.label_field)) delete next.label_field;
  return { diagnostics, error: null, layer: next, follow: !!def.name };
}

export const IMPORT_DIALOG = {
  title: "A layer CSV (from a phone's export or a text editor)",
  filters: [
    { name: "CSV", extensions: ["csv", "txt"] },
    { name: "Any file", extensions: ["*"] },
  ],
};
