// The style editor's rules: what the layer's geometry allows, the class
// count, the statistics line, building a theme from field statistics, and
// making a style from someone else's project file safe to paint. No DOM.

import type { FieldStats } from "../../backend";
import { symbolChar } from "../../lib/colors";
import { formatCount } from "../../lib/format";
import { PALETTES } from "../../lib/palettes";
import { rangeClasses, uniqueClasses, type DisplayStyle, type SymbolRef, type Theme, type ThemeClass } from "../../lib/styles";

export interface GeometryKinds {
  polygons: boolean;
  lines: boolean;
  points: boolean;
}

export function geometryKinds(type: string | null | undefined): GeometryKinds {
  const g = (type ?? "").toUpperCase();
  if (g === "" || g === "GEOMETRY") return { polygons: true, lines: true, points: true };
  return { polygons: g.includes("POLYGON"), lines: g.includes("LINE") || g.includes("POLYGON"), points: g.includes("POINT") };
}

/** A typed class count held to 2..12; anything that is not a number of at least 2 becomes 2. */
export function classCount(text: string): number {
  const n = Math.floor(Number(text));
  if (!Number.isFinite(n) || n < 2) return 2;
  return Math.min(12, n);
}

export function statsLine(s: Pick<FieldStats, "numeric" | "count" | "distinct" | "values" | "min" | "max">): string {
  if (s.numeric) return `${formatCount(s.count)} values from ${s.min ?? "-"} to ${s.max ?? "-"}, ${formatCount(s.distinct)} distinct.`;
  const more = s.distinct > s.values.length ? `; the ${formatCount(s.values.length)} commonest are classes` : "";
  return `${formatCount(s.distinct)} distinct values in ${formatCount(s.count)} rows${more}.`;
}

export type Method = Theme["method"];

const fits = (method: Method, palette: string) =>
  PALETTES[palette]?.kind === (method === "unique" ? "categorical" : "sequential");

/** The palette kept when it fits the method, else "set" for unique values and "blues" for ranges. */
export function paletteFor(method: Method, palette: string): string {
  return fits(method, palette) ? palette : method === "unique" ? "set" : "blues";
}

export function palettesFor(method: Method): [string, string][] {
  return Object.entries(PALETTES)
    .filter(([id]) => fits(method, id))
    .map(([id, p]) => [id, p.label]);
}

/**
 * A theme from the statistics. A text field always gets unique values; equal
 * classes (skewed quantiles, 1 and "1") are merged before the renderer sees
 * them, since it refuses repeated steps and match labels.
 */
export function buildTheme(
  field: string,
  method: Method,
  count: number,
  palette: string,
  stats: Pick<FieldStats, "numeric" | "values" | "min" | "max" | "percentiles">,
  current: Theme | null,
): Theme {
  const unique = method === "unique" || !stats.numeric;
  const m: Method = unique ? "unique" : method;
  const p = paletteFor(m, palette);
  const classes: ThemeClass[] = unique
    ? uniqueClasses(stats.values, p)
    : rangeClasses(m, count, stats.min ?? 0, stats.max ?? 0, stats.percentiles, p);
  return { field, kind: unique ? "unique" : "range", method: m, classes, other: current ? current.other : "#9ca3af", palette: p };
}

/** Rows holding a unique class's value, compared as text. */
export function rowsOf(value: unknown, stats: Pick<FieldStats, "values"> | null): number | null {
  if (!stats) return null;
  const text = String(value);
  return stats.values.filter((v) => String(v.value) === text).reduce((n, v) => n + v.count, 0);
}

const HEX = /^#[0-9a-fA-F]{6}$/;
const colour = (v: unknown, fallback: string) => (typeof v === "string" && HEX.test(v) ? v : fallback);
const finite = (v: unknown, fallback: number, min: number, max: number) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : fallback;

/** A symbol whose code is 1 to 6 hex digits up to 10FFFF; anything else is no symbol. */
export function safeSymbol(v: unknown): SymbolRef | null {
  if (!v || typeof v !== "object") return null;
  const s = v as Record<string, unknown>;
  if (typeof s.code !== "string" || symbolChar(s.code) === null) return null;
  if (typeof s.font !== "string") return null;
  return { font: s.font, code: s.code, name: typeof s.name === "string" ? s.name : "", size: finite(s.size, 20, 8, 48) };
}

/**
 * A style as it may arrive in someone else's project file, made safe to
 * paint: every colour "#rrggbb", numbers in range, symbols checked; what
 * fails takes the layer's default.
 */
export function sanitizeStyle(raw: unknown, fallback: DisplayStyle): DisplayStyle {
  if (!raw || typeof raw !== "object") return fallback;
  const s = raw as Record<string, unknown>;
  const color = colour(s.color, fallback.color);
  const t = s.theme as Record<string, unknown> | null | undefined;
  let theme: Theme | null = null;
  if (t && typeof t === "object" && typeof t.field === "string" && Array.isArray(t.classes)) {
    const kind = t.kind === "range" ? "range" : "unique";
    const classes: ThemeClass[] = (t.classes as Record<string, unknown>[])
      .filter((c) => c && typeof c === "object")
      .map((c) => ({
        ...(kind === "unique"
          ? { value: typeof c.value === "number" || typeof c.value === "boolean" ? c.value : String(c.value ?? "") }
          : { from: finite(c.from, 0, -Infinity, Infinity), to: finite(c.to, 0, -Infinity, Infinity) }),
        color: colour(c.color, color),
        label: typeof c.label === "string" ? c.label : String(c.value ?? ""),
        symbol: safeSymbol(c.symbol),
      }));
    theme = {
      field: t.field,
      kind,
      method: t.method === "equal" || t.method === "quantile" ? t.method : "unique",
      classes,
      other: t.other === null ? null : colour(t.other, "#9ca3af"),
      palette: typeof t.palette === "string" && PALETTES[t.palette] ? t.palette : kind === "unique" ? "set" : "blues",
    };
  }
  return {
    color,
    fill: s.fill === null ? null : colour(s.fill, fallback.fill ?? color),
    width: finite(s.width, fallback.width, 0.5, 8),
    radius: finite(s.radius, fallback.radius, 1, 16),
    symbol: safeSymbol(s.symbol),
    theme,
    label: typeof s.label === "string" ? s.label : null,
  };
}
