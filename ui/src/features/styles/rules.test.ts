import { describe, expect, it } from "vitest";
import { defaultStyle, themeExpression } from "../../lib/styles";
import { buildTheme, classCount, geometryKinds, paletteFor, sanitizeStyle, statsLine } from "./rules";

describe("class count", () => {
  it.each([["20", 12], ["1", 2], ["0", 2], ["abc", 2], ["", 2], ["7", 7], ["5.8", 5]])("%j → %s", (text, n) => expect(classCount(text)).toBe(n));
});

describe("statistics line", () => {
  it.each([
    [{ numeric: false, count: 1000, distinct: 300, values: Array(50).fill({ value: "x", count: 1 }), min: null, max: null },
      "300 distinct values in 1,000 rows; the 50 commonest are classes."],
    [{ numeric: false, count: 4, distinct: 2, values: [{ value: "a", count: 3 }, { value: "b", count: 1 }], min: null, max: null }, "2 distinct values in 4 rows."],
    [{ numeric: true, count: 1000, distinct: 40, values: [], min: 1.5, max: 30 }, "1,000 values from 1.5 to 30, 40 distinct."],
  ])("%#", (s, line) => expect(statsLine(s)).toBe(line));
});

describe("building a theme", () => {
  const skewed = { numeric: true, values: [], min: 0, max: 100, percentiles: Array.from({ length: 101 }, (_, i) => (i < 70 ? 0 : i)) };
  it("merges equal quantile breaks, so the renderer never sees a repeated step", () => {
    const t = buildTheme("v", "quantile", 5, "blues", skewed, null);
    expect(t.classes.map((c) => [c.from, c.to])).toEqual([[0, 80], [80, 100]]);
    const expr = JSON.stringify(themeExpression(t, "#04424E"));
    expect(expr).toContain('"step"');
  });

  it("gives a field whose breaks are all equal one class and a plain colour, not an empty step", () => {
    const t = buildTheme("v", "quantile", 5, "blues", { numeric: true, values: [], min: 0, max: 999, percentiles: [...Array(100).fill(0), 999] }, null);
    expect(t.classes.length).toBe(1);
    const expr = themeExpression(t, "#04424E") as unknown[];
    expect(expr[0]).toBe("case");
    expect(expr[3]).toBe(t.classes[0].color);
  });

  it("merges 1 and \"1\" into one unique class, and a text field always gets unique values", () => {
    const t = buildTheme("v", "quantile", 5, "blues", { numeric: false, values: [{ value: 1, count: 2 }, { value: "1", count: 3 }, { value: "b", count: 1 }], min: null, max: null, percentiles: [] }, null);
    expect([t.kind, t.method, t.palette, t.classes.map((c) => c.value)]).toEqual(["unique", "unique", "set", ["1", "b"]]);
  });

  it("switches a palette that no longer fits the method", () => {
    expect([paletteFor("quantile", "set"), paletteFor("unique", "blues"), paletteFor("equal", "greens")]).toEqual(["blues", "set", "greens"]);
    expect(geometryKinds("MULTIPOLYGON")).toEqual({ polygons: true, lines: true, points: false });
  });
});

describe("styles from someone else's project file", () => {
  const fallback = defaultStyle("#04424E", true);
  it.each([
    [{ color: "red;x", symbol: { font: "maki", code: "zzzzzzz", name: "x", size: 20 } }, { color: "#04424E", symbol: null }],
    [{ color: "#a1b2c3", width: "wide", symbol: { font: "maki", code: "110000", name: "x" } }, { color: "#a1b2c3", width: 0.5, symbol: null }],
    [{ color: "#a1b2c3", symbol: { font: "maki", code: "e001", name: "tree", size: 400 } }, { symbol: { font: "maki", code: "e001", name: "tree", size: 48 } }],
    [{ theme: { field: "f", kind: "unique", classes: [{ value: "a", color: "url(x)", label: "a" }], other: "nope" } },
      { theme: { field: "f", kind: "unique", method: "unique", classes: [{ value: "a", color: "#04424E", label: "a", symbol: null }], other: "#9ca3af", palette: "set" } }],
    ["not a style", fallback],
  ])("%#", (raw, expected) => {
    expect(sanitizeStyle(raw, fallback)).toMatchObject(expected);
  });
});
