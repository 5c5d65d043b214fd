import { describe, expect, it } from "vitest";
import { defaultStyle, type DisplayStyle, type Theme } from "../lib/styles";
import { glyphName, symbolPlan } from "./symbols";

const tree = { font: "fa-solid", code: "f1bb", name: "tree", size: 20 };
const base: DisplayStyle = { ...defaultStyle("#04424E", false) };

describe("point symbols", () => {
  it("a style symbol draws glyphs only, no circles", () => {
    const plan = symbolPlan({ ...base, symbol: tree });
    expect(plan.allSymbols).toBe(true);
    expect(plan.glyphs).toEqual([{ font: "fa-solid", code: "f1bb", size: 20, color: "#04424E" }]);
    expect(plan.icon).toBe("glyph:fa-solid:f1bb:20:#04424E");
    expect(plan.circleRadius).toBe(0);
  });

  it("without symbols there is no icon and the circles keep their colour", () => {
    const plan = symbolPlan(base);
    expect(plan).toMatchObject({ allSymbols: false, glyphs: [], icon: null, circleColor: "#04424E", circleRadius: 4 });
  });

  it("classes that all carry symbols but an other colour keep the circles, transparent for symbol classes", () => {
    const theme: Theme = {
      field: "kind", kind: "unique", method: "unique", palette: "set", other: "#9ca3af",
      classes: [{ value: "oak", color: "#4e79a7", label: "oak", symbol: tree }],
    };
    const plan = symbolPlan({ ...base, theme });
    expect(plan.allSymbols).toBe(false);
    expect(plan.circleColor).toEqual(["match", ["to-string", ["get", "kind"]], "oak", "rgba(0,0,0,0)", "#9ca3af"]);
    expect(plan.circleRadius).toEqual(["match", ["to-string", ["get", "kind"]], "oak", 0, 4]);
    expect(plan.glyphs).toHaveLength(1);
  });

  it("skips a code that is no code point and keeps duplicates once", () => {
    const theme: Theme = {
      field: "kind", kind: "unique", method: "unique", palette: "set", other: null,
      classes: [
        { value: "a", color: "#4e79a7", label: "a", symbol: tree },
        { value: "b", color: "#4e79a7", label: "b", symbol: tree },
        { value: "c", color: "#f28e2b", label: "c", symbol: { ...tree, code: "110000" } },
      ],
    };
    expect(symbolPlan({ ...base, theme }).glyphs).toHaveLength(1);
  });
});

describe("glyphs needed and image names", () => {
  const acorn = { font: "phosphor", code: "eb9a", name: "acorn", size: 16 };
  const theme = (other: string | null, classes: Theme["classes"]): Theme => ({ field: "kind", kind: "unique", method: "unique", palette: "set", other, classes });
  const oak = { value: "oak", color: "#4e79a7", label: "oak", symbol: acorn };
  const pine = { value: "pine", color: "#f28e2b", label: "pine" };
  const match = (...pairs: unknown[]) => ["match", ["to-string", ["get", "kind"]], ...pairs];
  it.each<[string, Partial<DisplayStyle>, string[], unknown]>([
    ["a theme without classes: the style's glyph", { symbol: tree, theme: theme(null, []) }, ["glyph:fa-solid:f1bb:20:#04424E"], "glyph:fa-solid:f1bb:20:#04424E"],
    ["a class without a glyph takes the style's, in its own colour", { symbol: tree, theme: theme(null, [oak, pine]) },
      ["glyph:phosphor:eb9a:16:#4e79a7", "glyph:fa-solid:f1bb:20:#f28e2b"],
      match("oak", "glyph:phosphor:eb9a:16:#4e79a7", "pine", "glyph:fa-solid:f1bb:20:#f28e2b", "")],
    ["the other colour takes the style's glyph", { symbol: tree, theme: theme("#9ca3af", [oak]) },
      ["glyph:phosphor:eb9a:16:#4e79a7", "glyph:fa-solid:f1bb:20:#9ca3af"],
      match("oak", "glyph:phosphor:eb9a:16:#4e79a7", "glyph:fa-solid:f1bb:20:#9ca3af")],
    ["without a style symbol only the classes with one get images", { theme: theme("#9ca3af", [oak, pine]) },
      ["glyph:phosphor:eb9a:16:#4e79a7"], match("oak", "glyph:phosphor:eb9a:16:#4e79a7", "pine", "", "")],
    ["no symbol anywhere: no glyph, no icon", { theme: theme(null, [pine]) }, [], null],
  ])("%s", (_, over, names, icon) => {
    const plan = symbolPlan({ ...base, ...over });
    expect(plan.glyphs.map(glyphName)).toEqual(names);
    expect(plan.icon).toEqual(icon);
  });
});
