// The five icon fonts a point layer can take its symbol from. Stored styles
// keep the id and the code point, so a font once chosen for an id keeps it.
// Each font's name table is its own page module, fetched on first use.

export type SymbolFontId = "font-gis" | "material" | "fa-solid" | "fa-regular" | "phosphor";

export interface SymbolFont {
  id: SymbolFontId;
  label: string;
  family: string;
  weight: number;
  licence: string;
  /** The npm package the font and its name table come from. */
  pkg: string;
}

export const SYMBOL_FONTS: SymbolFont[] = [
  {
    id: "font-gis", label: "GIS symbols (font-gis)", family: "font-gis", weight: 400, pkg: "font-gis",
    licence: "font under the SIL Open Font License 1.1, icons under CC BY 4.0",
  },
  {
    id: "material", label: "Material Symbols, outlined", family: "Material Symbols Outlined", weight: 400, pkg: "@material-symbols/font-400",
    licence: "Apache License 2.0",
  },
  {
    id: "fa-solid", label: "Font Awesome Free, solid", family: "Font Awesome 7 Free", weight: 900, pkg: "@fortawesome/fontawesome-free",
    licence: "font under the SIL Open Font License 1.1, icons under CC BY 4.0",
  },
  {
    id: "fa-regular", label: "Font Awesome Free, regular", family: "Font Awesome 7 Free", weight: 400, pkg: "@fortawesome/fontawesome-free",
    licence: "font under the SIL Open Font License 1.1, icons under CC BY 4.0",
  },
  { id: "phosphor", label: "Phosphor Icons, regular", family: "Phosphor", weight: 400, pkg: "@phosphor-icons/web", licence: "MIT License" },
];

/** An id not in the list is the first font. */
export function symbolFont(id: string | null | undefined): SymbolFont {
  return SYMBOL_FONTS.find((f) => f.id === id) ?? SYMBOL_FONTS[0];
}

const TABLES: Record<SymbolFontId, () => Promise<{ default: Record<string, string> }>> = {
  "font-gis": () => import("virtual:symbol-names/font-gis"),
  material: () => import("virtual:symbol-names/material"),
  "fa-solid": () => import("virtual:symbol-names/fa-solid"),
  "fa-regular": () => import("virtual:symbol-names/fa-regular"),
  phosphor: () => import("virtual:symbol-names/phosphor"),
};

/** A font's name table (glyph name → hexadecimal code point), loaded once. */
export function symbolNames(id: string): Promise<Record<string, string>> {
  return TABLES[symbolFont(id).id]().then((m) => m.default);
}

export const GLYPH_GRID_LIMIT = 400;

/** The glyphs whose names contain the search text (without regard to case), in table order, at most 400. */
export function matchGlyphs(names: Record<string, string>, search: string): [string, string][] {
  const q = search.trim().toLowerCase();
  const out: [string, string][] = [];
  for (const name in names) {
    if (out.length === GLYPH_GRID_LIMIT) break;
    if (!q || name.toLowerCase().includes(q)) out.push([name, names[name]]);
  }
  return out;
}
