import { describe, expect, it } from "vitest";
import { classSwatch, dropTarget, keyMove, layerRowState, layerSwatch, move, notReadyText, pyramidText, showAllLabel } from "./rules";

const layer = (over: object) => ({ table: "t", mappable: true, unmappable_reason: null, feature_count: 5, min_zoom: 0, ...over });

describe("layer row state", () => {
  it.each([
    [layer({ min_zoom: 14 }), 12, { dimmed: true, checkable: true, tooltip: "Zoom in to 14 to see this layer" }],
    [layer({ min_zoom: 14 }), 14, { dimmed: false, checkable: true, tooltip: null }],
    [layer({ feature_count: 0 }), 12, { dimmed: true, checkable: false, tooltip: null }],
    [layer({ mappable: false }), 12, { dimmed: true, checkable: false, tooltip: "t cannot be shown on the map" }],
    [layer({ mappable: false, unmappable_reason: "No geometry." }), 12, { dimmed: true, checkable: false, tooltip: "No geometry." }],
  ])("%j at zoom %s", (l, zoom, expected) => {
    expect(layerRowState(l, zoom)).toEqual(expected);
  });
});

describe("reordering", () => {
  it.each([
    [0, 2, "after", 2],
    [0, 2, "before", 1],
    [2, 0, "before", 0],
    [1, 1, "after", null],
    [1, 2, "before", null],
  ] as const)("from %s over %s %s lands at %s", (from, over, place, to) => {
    expect(dropTarget(from, over, place)).toBe(to);
  });

  it("moves by Alt+arrow within the list", () => {
    expect([keyMove(0, 3, "ArrowDown"), keyMove(0, 3, "ArrowUp"), keyMove(2, 3, "ArrowDown"), keyMove(1, 3, "ArrowLeft")]).toEqual([1, null, null, null]);
    expect(move(["R1", "R2", "R3"], 0, 2)).toEqual(["R2", "R3", "R1"]);
  });
});

describe("panel texts", () => {
  it("switch label, pyramid and not-ready lines", () => {
    expect([showAllLabel([], new Set()), showAllLabel(["a", "b"], new Set(["a"])), showAllLabel(["a"], new Set(["a"]))]).toEqual([null, "Show all", "Hide all"]);
    expect(pyramidText(41.6)).toBe("Building the overview pyramid, once per file · 42%");
    expect([notReadyText(16), notReadyText(0)]).toEqual(["Only zoom 15+ draws until the pyramid is built.", "Only zoom 0+ draws until the pyramid is built."]);
  });
});

describe("legend swatches", () => {
  const tree = { font: "fa-solid", code: "f1bb", name: "tree", size: 20 };
  const broken = { ...tree, code: "zzzzzzz" };
  it.each([
    ["POINT", "#112233", undefined, tree, { kind: "glyph", symbol: tree, color: "#112233" }],
    ["MULTIPOINT", "#112233", undefined, broken, { kind: "dot", color: "#112233" }],
    ["POINT", "#112233", undefined, null, { kind: "dot", color: "#112233" }],
    ["MultiLineString", "#112233", undefined, tree, { kind: "bar", color: "#112233" }],
    ["POLYGON", "#112233", "#aabbcc", null, { kind: "square", border: "#112233", fill: "#aabbcc33" }],
    ["POLYGON", "#112233", undefined, null, { kind: "square", border: "#112233", fill: "#11223333" }],
    ["POLYGON", "#112233", null, null, { kind: "square", border: "#112233", fill: "transparent" }],
  ])("layer %s in %s, fill %s, symbol %j", (g, color, fill, symbol, expected) => {
    expect(layerSwatch(g, color, fill, symbol)).toEqual(expected);
  });

  const own = { font: "phosphor", code: "e6da", name: "tree", size: 20 };
  it.each([
    ["POINT", own, tree, { kind: "glyph", symbol: own, color: "#aa0000" }],
    ["POINT", null, tree, { kind: "glyph", symbol: tree, color: "#aa0000" }],
    ["POINT", broken, null, { kind: "dot", color: "#aa0000" }],
    ["LINESTRING", own, tree, { kind: "bar", color: "#aa0000" }],
    ["MULTIPOLYGON", own, tree, { kind: "square", border: "#112233", fill: "#aa000066" }],
  ])("class of a %s layer, class symbol %j, layer symbol %j", (g, classSymbol, layerSymbol, expected) => {
    expect(classSwatch(g, "#112233", "#aa0000", classSymbol, layerSymbol)).toEqual(expected);
  });
});
