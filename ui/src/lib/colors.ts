// Colours of map layers: fixed survey colours, the stable hash palette for
// other tables, the cycle for vector-file tables, and the strict "#rrggbb"
// gate every colour from a file or a project passes before it reaches paint.

export const DEFAULT_COLOR = "#04424E";

export const SURVEY_TABLE_COLORS: Readonly<Record<string, string>> = {
  gps_points: "#8a8a8a",
  gps_track_line: "#D18F47",
  feature_points: "#04424E",
  feature_lines: "#04424E",
  feature_polygons: "#04424E",
  landmark_points: "#b23a48",
  landmark_lines: "#b23a48",
  landmark_polygons: "#b23a48",
  photos: "#2f7d5a",
  videos: "#2f7d5a",
  destinations: "#5b4b8a",
};

export const HASH_PALETTE = ["#04424E", "#b23a48", "#2f7d5a", "#5b4b8a", "#8a6d1f", "#1f5f8a", "#8a1f5f"];

export const VECTOR_CYCLE = [...HASH_PALETTE, "#D18F47"];

/** The same table name gets the same colour whatever was opened before it. */
export function hashColor(table: string): string {
  let h = 0;
  for (let i = 0; i < table.length; i++) h = (Math.imul(31, h) + table.charCodeAt(i)) >>> 0;
  return HASH_PALETTE[h % HASH_PALETTE.length];
}

export function vectorCycleColor(n: number): string {
  return VECTOR_CYCLE[((n % 8) + 8) % 8];
}

const HEX6 = /^#[0-9a-fA-F]{6}$/;

/** A colour fit for paint, or the fallback: only "#rrggbb" passes. */
export function safeColor(value: unknown, fallback: string = DEFAULT_COLOR): string {
  return typeof value === "string" && HEX6.test(value.trim()) ? value.trim() : fallback;
}

/**
 * A reference layer's metadata colour: a number gives its low 24 bits, a text
 * of six to eight hex digits (with or without "#") its last six; else null.
 */
export function metadataColor(value: unknown): string | null {
  if (typeof value === "number" && Number.isFinite(value)) {
    return "#" + (Math.trunc(value) & 0xffffff).toString(16).padStart(6, "0");
  }
  if (typeof value === "string") {
    const m = /^#?([0-9a-fA-F]{6,8})$/.exec(value.trim());
    if (m) return "#" + m[1].slice(-6).toLowerCase();
  }
  return null;
}

/** A survey table's colour, first that applies (catalogue, metadata, fixed, hash). */
export function surveyTableColor(table: string, catalogue: string | null, metadata: unknown): string {
  if (catalogue && HEX6.test(catalogue)) return catalogue;
  return metadataColor(metadata) ?? SURVEY_TABLE_COLORS[table] ?? hashColor(table);
}

/** A symbol's code point, only when it is 1 to 6 hex digits up to 10FFFF. */
export function symbolChar(code: unknown): string | null {
  if (typeof code !== "string" || !/^[0-9a-fA-F]{1,6}$/.test(code)) return null;
  const n = parseInt(code, 16);
  return n <= 0x10ffff ? String.fromCodePoint(n) : null;
}
