import { describe, expect, it } from "vitest";
import { dropTarget, keyMove, layerRowState, move, notReadyText, pyramidText, showAllLabel } from "./rules";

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
