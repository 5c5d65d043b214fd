// Point symbols of a vector-file table: which glyph images its style needs,
// which image each feature takes, and how the circles step aside for them.

import { safeColor, symbolChar } from "../lib/colors";
import { themeValueExpression, TRANSPARENT, type DisplayStyle, type Expression, type SymbolRef } from "../lib/styles";

export interface GlyphSpec {
  font: string;
  code: string;
  size: number;
  color: string;
}

export const glyphName = (g: GlyphSpec) => `glyph:${g.font}:${g.code}:${g.size}:${g.color}`;

const glyph = (s: SymbolRef | null | undefined, color: string | null | undefined): GlyphSpec | null =>
  s && color && symbolChar(s.code) ? { font: s.font, code: s.code, size: s.size, color: safeColor(color) } : null;

export interface SymbolPlan {
  /** Every point is a glyph: the circles show nothing. */
  allSymbols: boolean;
  glyphs: GlyphSpec[];
  /** The symbol layer's icon, or null when no glyph is needed. */
  icon: Expression | null;
  circleColor: Expression;
  circleRadius: Expression;
}

export function symbolPlan(style: DisplayStyle): SymbolPlan {
  const theme = style.theme && style.theme.classes.length ? style.theme : null;
  const color = safeColor(style.color);
  const allSymbols = !!style.symbol || (!!theme && !theme.other && theme.classes.every((c) => !!c.symbol));

  const wanted: (GlyphSpec | null)[] = theme
    ? [...theme.classes.map((c) => glyph(c.symbol ?? style.symbol, c.color)), theme.other ? glyph(style.symbol, theme.other) : null]
    : [glyph(style.symbol, color)];
  const seen = new Set<string>();
  const glyphs: GlyphSpec[] = [];
  for (const g of wanted) {
    if (!g || seen.has(glyphName(g))) continue;
    seen.add(glyphName(g));
    glyphs.push(g);
  }

  const nameOf = (g: GlyphSpec | null) => (g ? glyphName(g) : "");
  const icon = glyphs.length
    ? themeValueExpression(
        theme,
        nameOf(glyph(style.symbol, color)),
        (c) => nameOf(glyph(c.symbol ?? style.symbol, c.color)),
        theme?.other ? nameOf(glyph(style.symbol, theme.other)) : "",
      )
    : null;

  const otherColor = theme?.other ? safeColor(theme.other, TRANSPARENT) : TRANSPARENT;
  const circleColor = allSymbols ? TRANSPARENT : themeValueExpression(
    theme, style.symbol ? TRANSPARENT : color,
    (c) => ((c.symbol ?? style.symbol) ? TRANSPARENT : safeColor(c.color)),
    style.symbol ? TRANSPARENT : otherColor,
  );
  const circleRadius = allSymbols ? 0 : themeValueExpression(theme, style.radius, (c) => ((c.symbol ?? style.symbol) ? 0 : style.radius), style.radius);
  return { allSymbols, glyphs, icon, circleColor, circleRadius };
}
