// Display styles of vector-file tables: class colours, classes, the
// renderer expressions they become, and the ARGB colours of a bundle plan.

import { safeColor } from "./colors";
import { PALETTES } from "./palettes";

export interface SymbolRef {
  font: string;
  code: string;
  name: string;
  size: number;
}

export interface ThemeClass {
  value?: string | number | boolean | null;
  from?: number;
  to?: number;
  color: string;
  label: string;
  symbol?: SymbolRef | null;
}

export interface Theme {
  field: string;
  kind: "unique" | "range";
  method: "unique" | "equal" | "quantile";
  classes: ThemeClass[];
  other: string | null;
  palette: string;
}

export interface DisplayStyle {
  color: string;
  fill: string | null;
  width: number;
  radius: number;
  symbol: SymbolRef | null;
  theme: Theme | null;
  label: string | null;
}

export function defaultStyle(color: string, polygon: boolean): DisplayStyle {
  return { color, fill: polygon ? color : null, width: 0.5, radius: 4, symbol: null, theme: null, label: null };
}

const hex2 = (n: number) => Math.round(n).toString(16).padStart(2, "0");

/** n colours from a palette: categorical ones repeat, sequential ones are interpolated. */
export function classColors(paletteKey: string, n: number): string[] {
  const pal = PALETTES[paletteKey] ?? PALETTES.set;
  const c = pal.colors;
  if (pal.kind === "categorical") return Array.from({ length: n }, (_, i) => c[i % c.length]);
  if (n <= 1) return n === 1 ? [c[c.length - 1]] : [];
  return Array.from({ length: n }, (_, i) => {
    const pos = (i / (n - 1)) * (c.length - 1);
    const s = Math.floor(pos);
    const a = Math.min(s + 1, c.length - 1);
    const f = pos - s;
    const from = rgb(c[s]);
    const to = rgb(c[a]);
    return "#" + from.map((v, k) => hex2(v + (to[k] - v) * f)).join("");
  });
}

function rgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export interface ValueCount {
  value: unknown;
  count: number;
}

/**
 * One class per distinct value. Values that print the same (1 and "1") are
 * one class: the renderer refuses a match with a repeated label.
 */
export function uniqueClasses(values: readonly ValueCount[], paletteKey: string): ThemeClass[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const { value } of values) {
    if (value === null || value === undefined) continue;
    const text = String(value);
    if (text.trim() === "" || seen.has(text)) continue;
    seen.add(text);
    kept.push(text);
  }
  const colors = classColors(paletteKey, kept.length);
  return kept.map((text, i) => ({ value: text, color: colors[i], label: text }));
}

const fmt = new Intl.NumberFormat(undefined, { maximumFractionDigits: 20 });

export function formatBreak(n: number): string {
  return fmt.format(Number.isInteger(n) ? n : Number(n.toPrecision(3)));
}

export function rangeBreaks(
  method: Theme["method"],
  n: number,
  min: number,
  max: number,
  percentiles: readonly number[] | null | undefined,
): number[] {
  const quantile = method === "quantile" && percentiles?.length === 101;
  return Array.from({ length: n + 1 }, (_, k) =>
    quantile ? percentiles![Math.round((100 * k) / n)] : min + ((max - min) * k) / n,
  );
}

/**
 * Classes between consecutive breaks. Equal breaks (a field with one value, a
 * skewed quantile) would give a step with repeated stops, which the renderer
 * refuses, so a class of zero width joins its neighbour.
 */
export function rangeClasses(
  method: Theme["method"],
  n: number,
  min: number,
  max: number,
  percentiles: readonly number[] | null | undefined,
  paletteKey: string,
): ThemeClass[] {
  const b = rangeBreaks(method, n, min, max, percentiles);
  const colors = classColors(paletteKey, n);
  const out: ThemeClass[] = [];
  for (let i = 0; i < n; i++) {
    const [from, to] = [b[i], b[i + 1]];
    const last = out[out.length - 1];
    if (last && last.from === from) {
      last.to = to;
      last.label = `${formatBreak(from)} – ${formatBreak(to)}`;
      continue;
    }
    out.push({ from, to, color: colors[i], label: `${formatBreak(from)} – ${formatBreak(to)}` });
  }
  return out;
}

export const TRANSPARENT = "rgba(0,0,0,0)";

// Renderer expressions stay untyped here: they are plain JSON arrays.
export type Expression = unknown;

/**
 * Per-class values as a renderer expression: a match on the value as text for
 * unique themes, a step for range themes; anything outside takes `outside`.
 */
export function themeValueExpression<T>(
  theme: Theme | null | undefined,
  fallback: T,
  valueOf: (c: ThemeClass) => T,
  outside: T,
): Expression {
  if (!theme || theme.classes.length === 0) return fallback;
  const get = ["get", theme.field];
  if (theme.kind === "unique") {
    const pairs: unknown[] = [];
    const seen = new Set<string>();
    for (const c of theme.classes) {
      const text = String(c.value ?? "");
      if (seen.has(text)) continue;
      seen.add(text);
      pairs.push(text, valueOf(c));
    }
    return ["match", ["to-string", get], ...pairs, outside];
  }
  const sorted = [...theme.classes].sort((a, b) => (a.from ?? 0) - (b.from ?? 0));
  const stops: unknown[] = [];
  let lastFrom = Number.NEGATIVE_INFINITY;
  for (let i = 1; i < sorted.length; i++) {
    const from = sorted[i].from ?? 0;
    if (from <= lastFrom || from === (sorted[0].from ?? 0)) continue;
    lastFrom = from;
    stops.push(from, valueOf(sorted[i]));
  }
  const value = ["to-number", get];
  const first = sorted[0].from ?? 0;
  const lastTo = sorted[sorted.length - 1].to ?? first;
  return [
    "case",
    ["any", ["!", ["has", theme.field]], ["==", get, null], ["<", value, first], [">", value, lastTo]],
    outside,
    // Classes merged down to one leave no stop, and a step needs one.
    stops.length ? ["step", value, valueOf(sorted[0]), ...stops] : valueOf(sorted[0]),
  ];
}

export function themeExpression(
  theme: Theme | null | undefined,
  fallback: string,
  outside: string = TRANSPARENT,
): Expression {
  const other = theme?.other ? safeColor(theme.other, outside) : outside;
  return themeValueExpression(theme, safeColor(fallback), (c) => safeColor(c.color), other);
}

/** A colour text as an unsigned ARGB integer; anything unreadable is opaque black. */
export function argb(text: unknown, opacity = 1): number {
  if (typeof text !== "string") return 4278190080;
  const m = /^#?([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$/.exec(text.trim());
  if (!m) return 4278190080;
  const alpha = m[2] !== undefined ? parseInt(m[2], 16) : Math.round(Math.min(1, Math.max(0, opacity)) * 255);
  return alpha * 2 ** 24 + parseInt(m[1], 16);
}
