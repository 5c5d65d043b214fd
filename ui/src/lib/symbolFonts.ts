// The five icon fonts a point layer can take its symbol from. Stored styles
// keep the id and the code point, so a font once chosen for an id keeps it.

export interface SymbolFont {
  id: "font-gis" | "material" | "fa-solid" | "fa-regular" | "phosphor";
  label: string;
  family: string;
  weight: number;
  /** The npm package the font and its licence come from. */
  pkg: string;
}

export const SYMBOL_FONTS: SymbolFont[] = [
  { id: "font-gis", label: "GIS symbols (font-gis)", family: "font-gis", weight: 400, pkg: "font-gis" },
  { id: "material", label: "Material Symbols, outlined", family: "Material Symbols Outlined", weight: 400, pkg: "@material-symbols/font-400" },
  { id: "fa-solid", label: "Font Awesome Free, solid", family: "Font Awesome 7 Free", weight: 900, pkg: "@fortawesome/fontawesome-free" },
  { id: "fa-regular", label: "Font Awesome Free, regular", family: "Font Awesome 7 Free", weight: 400, pkg: "@fortawesome/fontawesome-free" },
  { id: "phosphor", label: "Phosphor Icons, regular", family: "Phosphor", weight: 400, pkg: "@phosphor-icons/web" },
];

/** An id not in the list is the first font. */
export function symbolFont(id: string | null | undefined): SymbolFont {
  return SYMBOL_FONTS.find((f) => f.id === id) ?? SYMBOL_FONTS[0];
}
