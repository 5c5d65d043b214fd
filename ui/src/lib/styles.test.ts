import { describe, expect, it } from "vitest";
import { argb, classColors, rangeClasses, themeExpression, uniqueClasses, type Theme } from "./styles";

// Evaluates the small subset of renderer expressions the themes produce, so
// the tests check what a feature gets rather than the expression's shape.
function evaluate(expr: unknown, props: Record<string, unknown>): unknown {
  if (!Array.isArray(expr)) return expr;
  const [op, ...a] = expr;
  const ev = (e: unknown) => evaluate(e, props);
  switch (op) {
    case "get": return props[a[0] as string] ?? null;
    case "has": return a[0] as string in props;
    case "!": return !ev(a[0]);
    case "==": return ev(a[0]) === ev(a[1]);
    case "<": return (ev(a[0]) as number) < (ev(a[1]) as number);
    case ">": return (ev(a[0]) as number) > (ev(a[1]) as number);
    case "any": return a.some((e) => ev(e));
    case "to-string": return String(ev(a[0]));
    case "to-number": return Number(ev(a[0]));
    case "case": return ev(a[0]) ? ev(a[1]) : ev(a[2]);
    case "match": {
      const v = ev(a[0]);
      for (let i = 1; i + 1 < a.length; i += 2) if (a[i] === v) return a[i + 1];
      return a[a.length - 1];
    }
    case "step": {
      const v = ev(a[0]) as number;
      let out = a[1];
      for (let i = 2; i + 1 < a.length; i += 2) if (v >= (a[i] as number)) out = a[i + 1];
      return out;
    }
  }
  throw new Error(`unknown op ${String(op)}`);
}

describe("class colours", () => {
  it.each([
    ["blues", 5, ["#f7fbff", "#c6dbef", "#6baed6", "#2171b5", "#08306b"]],
    ["viridis", 2, ["#440154", "#fde725"]],
    ["viridis", 1, ["#fde725"]],
    ["blues", 3, ["#f7fbff", "#6baed6", "#08306b"]],
    ["greys", 4, ["#ffffff", "#c6c6c6", "#686868", "#000000"]],
    ["no-such-palette", 2, ["#4e79a7", "#f28e2b"]],
  ])("%s with %i classes", (key, n, expected) => {
    expect(classColors(key, n)).toEqual(expected);
  });

  it("repeats a categorical palette past its end", () => {
    const c = classColors("set", 14);
    expect([c[12], c[13]]).toEqual(["#4e79a7", "#f28e2b"]);
  });
});

describe("classes", () => {
  it("drops null and blank values and merges values that print alike", () => {
    const classes = uniqueClasses(
      [{ value: 1, count: 2 }, { value: "1", count: 1 }, { value: null, count: 3 }, { value: "  ", count: 1 }, { value: "b", count: 1 }],
      "set",
    );
    expect(classes.map((c) => [c.value, c.color, c.label])).toEqual([["1", "#4e79a7", "1"], ["b", "#f28e2b", "b"]]);
  });

  it("falls back to equal intervals without 101 percentiles and merges equal breaks", () => {
    expect(rangeClasses("quantile", 2, 0, 20, [], "blues").map((c) => [c.from, c.to])).toEqual([[0, 10], [10, 20]]);
    const pct = Array.from({ length: 101 }, (_, i) => (i < 60 ? 5 : i));
    const merged = rangeClasses("quantile", 4, 0, 100, pct, "blues");
    expect(merged.map((c) => [c.from, c.to])).toEqual([[5, 75], [75, 100]]);
    const flat = rangeClasses("equal", 3, 7, 7, null, "blues");
    expect(flat).toHaveLength(1);
    expect(flat[0].label).toBe("7 – 7");
  });
});

describe("theme expressions", () => {
  const range: Theme = {
    field: "v", kind: "range", method: "equal", other: null, palette: "blues",
    classes: [{ from: 10, to: 20, color: "#222222", label: "" }, { from: 0, to: 10, color: "#111111", label: "" }],
  };
  it.each([
    [{ v: 0 }, "#111111"],
    [{ v: 9.99 }, "#111111"],
    [{ v: 10 }, "#222222"],
    [{ v: 20 }, "#222222"],
    [{ v: 20.5 }, "rgba(0,0,0,0)"],
    [{ v: -1 }, "rgba(0,0,0,0)"],
    [{ v: null }, "rgba(0,0,0,0)"],
    [{}, "rgba(0,0,0,0)"],
  ])("range: %j takes %s", (props, expected) => {
    expect(evaluate(themeExpression(range, "#04424E"), props)).toBe(expected);
  });

  it("unique themes compare texts, use the other colour, and never let a bad colour through", () => {
    const theme: Theme = {
      field: "k", kind: "unique", method: "unique", other: "#9ca3af", palette: "set",
      classes: [{ value: 1, color: "#aa0000", label: "1" }, { value: "1", color: "#00aa00", label: "1" }, { value: "x", color: "red; x", label: "x" }],
    };
    const expr = themeExpression(theme, "#04424E");
    expect(evaluate(expr, { k: 1 })).toBe("#aa0000");
    expect(evaluate(expr, { k: "x" })).toBe("#04424E");
    expect(evaluate(expr, { k: "zz" })).toBe("#9ca3af");
    expect(themeExpression(null, "#123456")).toBe("#123456");
  });
});

describe("ARGB integers", () => {
  it.each([
    ["#04424E", 1, 4278469198],
    ["04424e80", 1, 2147762766],
    [" #04424E ", 0.5, 0x8004424e],
    ["#04424E", 7, 4278469198],
    ["red", 1, 4278190080],
    [null, 1, 4278190080],
  ])("%s at %s", (text, opacity, expected) => {
    expect(argb(text, opacity)).toBe(expected);
  });
});
