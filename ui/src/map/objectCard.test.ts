import { describe, expect, it } from "vitest";
import type { LayerInfo } from "../backend";
import { cardModel, cardPlacement } from "./objectCard";

const layer = (n: number): LayerInfo => ({
  source: "survey", table: "trees", display_name: "Trees", geometry_type: "MULTIPOINT", label_column: null,
  fields: Array.from({ length: n }, (_, i) => ({ id: `f${i}`, column: `f${i}`, label: `Field ${i}`, kind: "text", required: false })),
  media_fields: [],
} as unknown as LayerInfo);

describe("object card", () => {
  it("shows at most 14 rows of 20 filled fields, then the point's location", () => {
    const props = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`f${i}`, `v${i}`]));
    const m = cardModel({ source: "survey", table: "trees", fid: 3, properties: props, lonLat: [8.123456, 47.654321] }, layer(20), {});
    expect(m.rows).toHaveLength(14);
    expect(m.rows[0]).toEqual(["Field 0", "v0"]);
    expect(m.location).toBe("47.65432, 8.12346");
    expect(m.title).toBe("#3");
    expect(m.subtitle).toBe("Trees · point");
  });

  it("titles by name, cuts the description, and leaves out system and empty values of form layers", () => {
    const m = cardModel(
      { source: "survey", table: "trees", fid: 1, lonLat: null,
        properties: { name: "Old oak", description: "d".repeat(300), f0: "", object_uid: "3f2504e0-4f89-11d3-9a0c-0305e82c3301", f1: 2.5 } },
      layer(2), {},
    );
    expect(m.title).toBe("Old oak");
    expect(m.description).toHaveLength(240);
    expect(m.rows).toEqual([["Field 1", "2.5"]]);
    expect(m.location).toBeNull();
  });

  it("names the file of a vector-file object and shows its properties", () => {
    const m = cardModel({ source: "s1", table: "roads", fid: 9, properties: { kind: "track", lanes: 2 }, lonLat: null },
      { ...layer(0), table: "roads", display_name: "", geometry_type: "LINESTRING" } as LayerInfo, { vector: true, fileName: "roads.shp" });
    expect(m.subtitle).toBe("roads · linestring · roads.shp");
    expect(m.rows).toEqual([["kind", "track"], ["lanes", "2"]]);
  });

  it.each([
    [100, 100, 800, 600, 200, { left: 116, top: 112 }],
    [700, 100, 800, 600, 200, { left: 344, top: 112 }],
    [100, 500, 800, 600, 200, { left: 116, top: 288 }],
  ])("placement at %s,%s", (x, y, w, h, ch, want) => expect(cardPlacement(x, y, w, h, ch)).toEqual(want));
});
